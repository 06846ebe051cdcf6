// A fresh program on the headless desktop for every test: its own folder for the executable
// and the settings file, a fresh toolkit, and the program's module state as at start.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "game/Form1.h"
#include "game/Form2.h"
#include "game/Quillomby.h"
#include "platform/desktop/headless/headless_desktop.h"
#include "platform/forms/runtime.h"
#include "rgn/mod_RGN_Proc.h"
#include "temp_folder.h"
#include "ui/frmMenu.h"

namespace qtest {

using desktop::headless::HeadlessDesktop;
using desktop::headless::ProgramEnded;
using Pixels = std::set<std::pair<int, int>>;

class ProgramTest : public ::testing::Test {
 public:
  explicit ProgramTest(desktop::Screen screen = {800, 600, 15, 15, 20})
      : folder_(MakeTempFolder("quillomby-test")), desk_(screen, (folder_ / "quillomby").string()) {
    // The program's module state as at start: empty shape table, not loaded.
    for (auto& record : mod_RGN_Proc::ShapeTable) record = RGNShape{};
    mod_RGN_Proc::RGNDataLoaded = 0;
    runtime_ = std::make_unique<forms::Runtime>(desk_);
  }
  ~ProgramTest() override {
    runtime_.reset();
    std::filesystem::remove_all(folder_);
  }

  std::filesystem::path settingsPath() const { return folder_ / "quillomby.ini"; }
  void writeSettings(const std::string& text) const { std::ofstream(settingsPath(), std::ios::binary) << text; }
  std::string readSettings() const {
    std::ifstream in(settingsPath(), std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  // Starts the program; true when it is still running afterwards.
  bool start() { return runGuarded([] { StartQuillomby(); }); }

  // Runs a piece of the program; false when the program ended in it.
  template <class F>
  bool runGuarded(F&& f) {
    try {
      f();
      return true;
    } catch (const ProgramEnded&) {
      return false;
    }
  }

  // Moves the virtual clock; false when the program ended on the way.
  bool advance(int ms) { return runGuarded([&] { desk_.advance(ms); }); }
  bool deliver() { return runGuarded([&] { desk_.deliver(); }); }

  Form1_Form& form1() { return *Form1; }
  desktop::WindowId band() { return Form1->window(); }
  desktop::WindowId sky() { return Form2->window(); }
  const desktop::headless::WindowRecord& window(desktop::WindowId id) { return desk_.window(id); }

  // A point inside person i's outline, relative to the band window (the middle of the chest).
  desktop::Point personPoint(int i) {
    return {Form1->RowLeft / 15 + 32 * i + 16, 12};
  }
  void clickPerson(int i, desktop::MouseButton b = desktop::MouseButton::Left) {
    desk_.queueClick(band(), personPoint(i), b);
  }

  // The pixels of a shape of the table placed at a pixel position, from the table's rectangles.
  static void addShape(Pixels& pixels, int shape, int x, int y) {
    const RGNShape& r = mod_RGN_Proc::ShapeTable[shape];
    for (std::uint32_t k = 0; k < r.rdh.nCount; ++k)
      for (int py = r.rects[k].top; py < r.rects[k].bottom; ++py)
        for (int px = r.rects[k].left; px < r.rects[k].right; ++px) pixels.insert({px + x, py + y});
  }
  // The pixels a window shape covers.
  static Pixels pixelsOf(const desktop::headless::Shape& shape) {
    Pixels pixels;
    if (!shape) return pixels;
    for (const auto& r : *shape)
      for (int py = r.top; py < r.bottom; ++py)
        for (int px = r.left; px < r.right; ++px) pixels.insert({px, py});
    return pixels;
  }
  // What the band and the sky should show for the game's current values, given each person's shape.
  Pixels expectedBand(const std::vector<int>& shapes) {
    Pixels p;
    for (int i = 0; i < Form1->PeopleCount; ++i) addShape(p, shapes[i], Form1->RowLeft / 15 + 32 * i, 0);
    return p;
  }
  Pixels expectedSky() {
    Pixels p;
    for (int i = 0; i < Form1->PeopleCount; ++i)
      addShape(p, 14, (Form1->TubX[i] + Form1->RowLeft) / 15, Form1->TubY[i] / 15);
    return p;
  }

  std::filesystem::path folder_;
  HeadlessDesktop desk_;
  std::unique_ptr<forms::Runtime> runtime_;
};

}  // namespace qtest
