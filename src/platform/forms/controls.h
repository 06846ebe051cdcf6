// Controls that a form holds. An image control shows a picture; the program also uses an array
// of them as a store of pictures on a hidden form.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/win32/image.h"

namespace forms {

class ImageControl {
 public:
  std::string Name;
  int Index = -1;
  float Left = 0, Top = 0, Width = 0, Height = 0;  // twips
  win32::Bitmap Picture;
};

// A font as a control carries it; an empty name is the form's default font.
struct Font {
  std::string Name;
  float Size = 0;  // points; 0: the default size
  bool Bold = false;
  int Charset = 0;
};

class CommandButton {
 public:
  std::string Name;
  std::string Caption;
  float Left = 0, Top = 0, Width = 0, Height = 0;  // twips
  bool Default = false;  // Enter presses it
  int TabIndex = 0;
  std::function<void()> onClick;
};

class Label {
 public:
  std::string Name;
  int Index = -1;
  std::string Caption;
  float Left = 0, Top = 0, Width = 0, Height = 0;  // twips
  Font font;
  int TabIndex = 0;
};

class Line {
 public:
  std::string Name;
  int Index = -1;
  float X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;  // twips
  std::optional<win32::COLORREF> BorderColor;  // none: the system's window-text colour
  int BorderWidth = 1;                          // pixels
};

// A control array: elements addressed by index, as the old toolkit's arrays of like controls.
template <class Control>
class ControlArray {
 public:
  ControlArray(std::string name, std::size_t count) : items_(count) {
    for (std::size_t i = 0; i < count; ++i) {
      items_[i].Name = name;
      items_[i].Index = static_cast<int>(i);
    }
  }
  Control& operator()(int index) { return items_.at(static_cast<std::size_t>(index)); }
  const Control& operator()(int index) const { return items_.at(static_cast<std::size_t>(index)); }
  int Count() const { return static_cast<int>(items_.size()); }

 private:
  std::vector<Control> items_;
};

}  // namespace forms
