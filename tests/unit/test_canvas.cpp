// The region canvas and the helpers of the region sprite library: preparing a canvas, snapping
// and drawing shapes, the canvas state in Tag, painting by mode, handing regions to windows,
// who owns which region, the failure on a missing shape, unit conversions, the settings file,
// the top-most band and unloading forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "canvas_fixture.h"
#include "platform/forms/numbers.h"
#include "platform/win32/gdi32.h"
#include "platform/win32/image.h"
#include "platform/win32/user32.h"
#include "rgn/mod_RGN_Data.h"
#include "rgn/mod_RGN_Proc.h"
#include "rgn/mod_RGN_UserFunction.h"
#include "temp_folder.h"

namespace {

using namespace canvas_test;
using namespace mod_RGN_UserFunction;
using win32::COLORREF;
using win32::HDC;
using win32::HRGN;
using win32::RGB;

// Works for any case struct with a name field. GoogleTest puts the result into the test's own
// name, so names within one table have to differ and use letters, digits and underscores.
template <class Case>
std::string RowName(const ::testing::TestParamInfo<Case>& info) {
  return info.param.name;
}

// A colour value as the image stores it: 0x00RRGGBB.
constexpr std::uint32_t Pixel(COLORREF c) {
  // A COLORREF holds red in its low byte and the image holds blue there, so the outer two bytes
  // swap: RGB(0, 0, 255) is 0xFF0000 and becomes 0x0000FF.
  return (std::uint32_t{win32::GetRValue(c)} << 16) | (std::uint32_t{win32::GetGValue(c)} << 8) |
         win32::GetBValue(c);
}

// A COLORREF, unlike the two image pixels below. Compared without Pixel() it would equal kRed,
// since both are 0xFF0000.
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr std::uint32_t kRed = 0xFF0000;
constexpr std::uint32_t kMagenta = 0xFF00FF;

win32::Bitmap Solid(std::int32_t w, std::int32_t h, std::uint32_t pixel) {
  return {w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w * h), pixel)};
}

// Paints a red 4 x 4 mark at pixel x, y of the canvas's image, inside its current clip region.
void Mark(forms::Form& canvas, int x, int y) {
  // Form coordinates are twips. The factor 15 fits a screen of 15 twips per pixel, so this does
  // not suit tests that set another factor.
  canvas.PaintPicture(Solid(4, 4, kRed), static_cast<float>(x * 15), static_cast<float>(y * 15));
}

std::vector<std::uint32_t> ImagePixels(HDC hdc) {
  const desktop::Image image = win32::ImageOf(hdc);
  std::vector<std::uint32_t> pixels;
  // stride counts bytes and may exceed the visible row, so it is divided by 4 and the pixels are
  // copied one by one; two results can then be compared without padding.
  for (std::int32_t y = 0; y < image.height; ++y)
    for (std::int32_t x = 0; x < image.width; ++x)
      pixels.push_back(image.pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(image.stride / 4) +
                                    static_cast<std::size_t>(x)]);
  return pixels;
}

// The cell of shape `shape` at pixel x, y shows inside(px, py) on the shape's own pixels (px, py
// relative to the cell) and `outside` on the rest of the cell.
::testing::AssertionResult CellShows(HDC hdc, int shape, int x, int y,
                                     const std::function<std::uint32_t(int, int)>& inside, std::uint32_t outside) {
  const win32::Bitmap picture = RGNPicture(shape);
  const Pixels shapePixels = ShapePixels(shape, 0, 0);
  int wrong = 0;
  std::ostringstream first;
  for (int py = 0; py < picture.height; ++py) {
    for (int px = 0; px < picture.width; ++px) {
      const std::uint32_t want = shapePixels.contains({px, py}) ? inside(px, py) : outside;
      const std::uint32_t got = win32::ImagePixel(hdc, x + px, y + py);
      // The counter moves on every mismatch, but the text is written for the first one alone.
      if (got != want && wrong++ == 0)
        first << std::hex << "first at cell " << std::dec << px << ", " << py << ": 0x" << std::hex << got
              << " instead of 0x" << want;
    }
  }
  if (wrong == 0) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << wrong << " wrong pixels in the cell at " << x << ", " << y << "; "
                                       << first.str();
}

// The tub's picture, as PaintPicture copies it.
std::function<std::uint32_t(int, int)> TubPicture() {
  const win32::Bitmap picture = RGNPicture(14);
  // Captures the picture by value, because the returned function outlives the local.
  return [picture](int px, int py) {
    return picture.pixels[static_cast<std::size_t>(py * picture.width + px)];
  };
}
std::function<std::uint32_t(int, int)> Plain(std::uint32_t pixel) {
  return [pixel](int, int) { return pixel; };
}

// Adjacent rectangles of one band are merged in a window's shape, so a band never holds two
// rectangles that touch.
::testing::AssertionResult BandsMerged(const desktop::headless::Shape& shape) {
  if (!shape) return ::testing::AssertionFailure() << "no shape";
  // Looks at neighbours in the list, so rectangles of one band have to follow each other from left
  // to right. A right edge equal to the next left edge counts as touching: 0 to 19 beside 19 to 38
  // fails. Fewer than two rectangles pass.
  for (std::size_t k = 1; k < shape->size(); ++k) {
    const auto& a = (*shape)[k - 1];
    const auto& b = (*shape)[k];
    if (a.top == b.top && a.bottom == b.bottom && a.right >= b.left)
      return ::testing::AssertionFailure() << "rectangles " << k - 1 << " and " << k << " touch in one band";
  }
  return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// InitRGNCanvas

struct InitCase {
  const char* name;
  double mode;
  // In twips; -1 asks for the whole extent of the screen in that direction.
  double width, height;  // as passed
  const char* tag;
  float wantWidth, wantHeight;  // twips
};

class CanvasInit : public CanvasTest, public ::testing::WithParamInterface<InitCase> {};

TEST_P(CanvasInit, PlacesAndSizesTheFormAndResetsTheState) {
  const InitCase& c = GetParam();
  TestForm& canvas = NewForm();
  canvas.Left = 1500.0f;
  canvas.Top = 300.0f;
  // Position and Tag start out used, so a value that InitRGNCanvas left alone would show. 77
  // stands for a pending region and 2 for a mode, and both have to go.
  canvas.Tag = "77,2";
  InitRGNCanvas(canvas, c.mode, c.width, c.height);
  EXPECT_EQ(canvas.Tag, c.tag);
  EXPECT_EQ(canvas.Left.get(), 0.0f);
  EXPECT_EQ(canvas.Top.get(), 0.0f);
  EXPECT_EQ(canvas.Width.get(), c.wantWidth);
  EXPECT_EQ(canvas.Height.get(), c.wantHeight);
  EXPECT_TRUE(canvas.AutoRedraw.get());
  EXPECT_NE(canvas.hdc(), 0u);
  // The window's geometry is in pixels: 12000 twips / 15 = 800 and 480 / 15 = 32.
  const desktop::Rect pixels{0, 0, static_cast<int>(c.wantWidth) / 15, static_cast<int>(c.wantHeight) / 15};
  EXPECT_EQ(Record(canvas).geometry, pixels);
}

// The screen is 800 x 600 pixels at 15 twips each; its usable height is 600 pixels.
INSTANTIATE_TEST_SUITE_P(Sizes, CanvasInit,
                         ::testing::Values(InitCase{"FullScreen", 1, -1, -1, "0,1", 12000, 9000},
                                           InitCase{"GivenSize", 0, 4800, 480, "0,0", 4800, 480},
                                           InitCase{"FullWidthGivenHeight", 2, -1, 480, "0,2", 12000, 480},
                                           InitCase{"GivenWidthFullHeight", 0, 3000, -1, "0,0", 3000, 9000}),
                         RowName<InitCase>);

TEST_F(CanvasTest, OnlyTheFirstInitialisationLoadsTheShapeTable) {
  TestForm& first = NewForm("First");
  TestForm& second = NewForm("Second");
  // The flag and the table are globals shared by all canvases, so the test means something only if
  // nothing has loaded them yet.
  ASSERT_EQ(mod_RGN_Proc::RGNDataLoaded, 0);
  InitRGNCanvas(first, 0, -1, -1);
  EXPECT_EQ(mod_RGN_Proc::RGNDataLoaded, -1);
  // Records 0 to 14 have shapes; 15 has to remain as default-built, which the failure tests below
  // use.
  for (int k = 0; k <= 14; ++k) {
    RGNShape fresh{};
    FillRGNShape(k, fresh);
    EXPECT_TRUE(mod_RGN_Proc::ShapeTable[k] == fresh) << "record " << k;
  }
  EXPECT_TRUE(mod_RGN_Proc::ShapeTable[15] == RGNShape{});

  // A record changed after loading survives later initialisations of either canvas.
  mod_RGN_Proc::ShapeTable[14].rects[0].right = 20;
  // Copied after the edit: a second load would put the built-in record back and the comparison
  // would fail.
  const RGNShape changed = mod_RGN_Proc::ShapeTable[14];
  InitRGNCanvas(second, 1, -1, -1);
  InitRGNCanvas(first, 0, -1, -1);
  EXPECT_TRUE(mod_RGN_Proc::ShapeTable[14] == changed);
  EXPECT_EQ(mod_RGN_Proc::RGNDataLoaded, -1);
}

// ---------------------------------------------------------------------------------------------
// DrawRGNSprite: snapping to whole pixels

struct SnapCase {
  const char* name;
  int tx, ty;  // twips per pixel
  double x, y;
  double snappedX, snappedY;
};

class CanvasSnap : public CanvasTest, public ::testing::WithParamInterface<SnapCase> {
 protected:
  // The screen has to be known when the base is built. GetParam is static, so it can be called
  // before the parameter interface itself is constructed.
  CanvasSnap() : CanvasTest({800, 600, GetParam().tx, GetParam().ty, 20}) {}
};

TEST_P(CanvasSnap, WritesTheSnappedPositionBackAndDrawsThere) {
  const SnapCase& c = GetParam();
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, 0, -1, -1);

  double x = c.x, y = c.y;
  DrawRGNSprite(0, canvas, x, y);
  EXPECT_EQ(x, c.snappedX);
  EXPECT_EQ(y, c.snappedY);
  SetRGNWindow(canvas);
  // The snapped values are whole multiples, so these divisions leave nothing over: 1230 / 15 = 82.
  const int px = static_cast<int>(c.snappedX) / c.tx, py = static_cast<int>(c.snappedY) / c.ty;
  EXPECT_EQ(PixelsOf(Record(canvas).shape), ShapePixels(0, px, py));

  // Whole-number variables get the snapped value too.
  if (c.x == static_cast<std::int32_t>(c.x) && c.y == static_cast<std::int32_t>(c.y)) {
    // A second pass with 32-bit integers, for the cases without fractions. The hand-over above
    // left no pending region, so the window's new shape holds shape 14 alone.
    std::int32_t xi = static_cast<std::int32_t>(c.x), yi = static_cast<std::int32_t>(c.y);
    DrawRGNSprite(14, canvas, xi, yi);
    EXPECT_EQ(xi, c.snappedX);
    EXPECT_EQ(yi, c.snappedY);
    SetRGNWindow(canvas);
    EXPECT_EQ(PixelsOf(Record(canvas).shape), ShapePixels(14, px, py));
  }
}

// The value is rounded first, halves to even, then divided without the remainder and multiplied
// back. 22.5 becomes 22, 22 / 15 = 1, so 15; 29.5 becomes 30, so 30; -20 / 15 is -1, so -15. 1234
// at 12 twips is 102 pixels, so 1224.
INSTANTIATE_TEST_SUITE_P(
    Positions, CanvasSnap,
    ::testing::Values(SnapCase{"Example", 15, 15, 1234, 7, 1230, 0},
                      SnapCase{"HalvesGoToTheEvenNeighbour", 15, 15, 22.5, 37.5, 15, 30},
                      SnapCase{"HalvesRoundedBeforeDividing", 15, 15, 29.5, 44.5, 30, 30},
                      SnapCase{"NegativeTowardZero", 15, 15, -20, -29, -15, -15},
                      SnapCase{"AlreadyWhole", 15, 15, 480, 8985, 480, 8985},
                      SnapCase{"TwelveTwips", 12, 12, 1234, 7, 1224, 0},
                      SnapCase{"TwelveTwipsNegativeAndHalves", 12, 12, -20, 23.5, -12, 24},
                      SnapCase{"EachAxisItsOwnFactor", 15, 12, 1234, 1234, 1230, 1224}),
    RowName<SnapCase>);

TEST_F(CanvasTest, AnExpressionGetsNothingBack) {
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, 0, -1, -1);
  std::int32_t x = 1234;
  double y = 7;
  // Both arguments are temporaries, so the snapped position is lost with them and x and y keep
  // their values.
  DrawRGNSprite(0, canvas, x + 0, y * 1.0);
  EXPECT_EQ(x, 1234);
  EXPECT_EQ(y, 7.0);
  DrawRGNSprite(0, canvas, 2468.0, 7.0);
  SetRGNWindow(canvas);
  // 1234 / 15 is 82 and 2468 / 15 is 164, remainders dropped; both shapes are in one pending
  // region.
  Pixels expected = ShapePixels(0, 82, 0);
  expected += ShapePixels(0, 164, 0);
  EXPECT_EQ(PixelsOf(Record(canvas).shape), expected);
}

// ---------------------------------------------------------------------------------------------
// The canvas state in Tag

struct HandleCase {
  const char* name;
  double mode;
  // Tag holds the handle as signed 32-bit text, so values from 0x80000000 up come out negative.
  win32::HANDLE firstHandle;
  const char* tag;  // after the first shape
};

class CanvasHandles : public CanvasTest, public ::testing::WithParamInterface<HandleCase> {};

TEST_P(CanvasHandles, TagCarriesThePendingRegionAsASignedNumber) {
  const HandleCase& c = GetParam();
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, c.mode, -1, -1);
  // Set right before the first drawing call, so the region that call leaves pending gets exactly
  // this number.
  System().setNextHandle(c.firstHandle);
  const std::string mode = "," + forms::CStr(c.mode);

  DrawRGNSprite(14, canvas, 1500.0, 300.0);
  EXPECT_EQ(canvas.Tag, c.tag);
  // The next shape finds the region the text names and merges it.
  DrawRGNSprite(14, canvas, 6000.0, 3000.0);
  const std::string second = canvas.Tag;
  EXPECT_EQ(BadUses(), 0u);
  // The second shape was merged into one region, and whatever was built for the merge is freed.
  EXPECT_EQ(LiveRegions(), 1u);

  SetRGNWindow(canvas);
  // Ties the text to the object: the handle named in Tag before the hand-over is the very one the
  // window owns afterwards.
  const HRGN owned = win32::WindowRegion(canvas.hwnd());
  EXPECT_EQ(second, std::to_string(static_cast<std::int32_t>(owned)) + mode);
  Pixels expected = ShapePixels(14, 100, 20);
  expected += ShapePixels(14, 400, 200);
  EXPECT_EQ(PixelsOf(Record(canvas).shape), expected);
  EXPECT_EQ(canvas.Tag, "0" + mode);
  EXPECT_EQ(BadUses(), 0u);
  EXPECT_EQ(LiveRegions(), 1u);
}

// As signed numbers 0x7FFFFFF0 is 2147483632, 0x80000000 is the lowest value and 0xFFFFFFFD is -3.
// The minus sign must not keep the next call from finding the region.
INSTANTIATE_TEST_SUITE_P(Handles, CanvasHandles,
                         ::testing::Values(HandleCase{"Positive", 0, 0x7FFFFFF0u, "2147483632,0"},
                                           HandleCase{"TopBitSet", 0, 0x80000000u, "-2147483648,0"},
                                           HandleCase{"TopBitSetPainted", 1, 0x80000000u, "-2147483648,1"},
                                           HandleCase{"NearTheTopPainted", 1, 0xFFFFFFFDu, "-3,1"}),
                         RowName<HandleCase>);

enum class Shows { Nothing, Picture, Fill };

struct ModeCase {
  const char* name;
  // Has to begin with "0,": no pending region, then the mode's text, which the test cuts out from
  // the third character on.
  const char* tag;        // as the canvas holds it before drawing
  const char* drawnMode;  // the text after the comma once a shape is drawn
  Shows shows;
};

class CanvasModes : public CanvasTest, public ::testing::WithParamInterface<ModeCase> {};

TEST_P(CanvasModes, TheModeFieldDecidesThePaintingAndSurvivesTheHandOver) {
  const ModeCase& c = GetParam();
  TestForm& canvas = NewForm();
  canvas.BackColor = kBlue;
  InitRGNCanvas(canvas, 0, -1, -1);
  // Replaces the Tag that InitRGNCanvas wrote, so the drawing call has to read the mode from this
  // exact text.
  canvas.Tag = c.tag;
  DrawRGNSprite(14, canvas, 1500.0, 300.0, RGB(0, 255, 0));
  const std::string tag = canvas.Tag;
  const auto comma = tag.find(',');
  ASSERT_NE(comma, std::string::npos);
  EXPECT_EQ(tag.substr(comma + 1), c.drawnMode);
  EXPECT_NE(tag.substr(0, comma), "0");
  switch (c.shows) {
    case Shows::Nothing: EXPECT_TRUE(CellShows(canvas.hdc(), 14, 100, 20, Plain(Pixel(kBlue)), Pixel(kBlue))); break;
    case Shows::Picture: EXPECT_TRUE(CellShows(canvas.hdc(), 14, 100, 20, TubPicture(), Pixel(kBlue))); break;
    case Shows::Fill: EXPECT_TRUE(CellShows(canvas.hdc(), 14, 100, 20, Plain(0x00FF00), Pixel(kBlue))); break;
  }
  // The hand-over keeps the mode's text as it stands, whatever number it reads from it.
  const std::string modeText = std::string(c.tag).substr(2);
  // Puts the text as first written, such as " 1" or "7x", behind the pending handle; the hand-over
  // may change just the part before the comma.
  canvas.Tag = tag.substr(0, comma + 1) + modeText;
  SetRGNWindow(canvas);
  EXPECT_EQ(canvas.Tag, "0," + modeText);
  EXPECT_EQ(PixelsOf(Record(canvas).shape), ShapePixels(14, 100, 20));
  // The next frame's first shape writes the number again.
  DrawRGNSprite(14, canvas, 1500.0, 300.0, RGB(0, 255, 0));
  EXPECT_EQ(canvas.Tag.substr(canvas.Tag.find(',') + 1), c.drawnMode);
  EXPECT_EQ(BadUses(), 0u);
}

TEST_F(CanvasTest, AModeIsReadFromTheTextAsWrittenEvenWhenItReadsAsAnotherNumber) {
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, 0, -1, -1);
  canvas.Tag = "0,1e999";  // too large: written back as "inf", which reads as 0
  DrawRGNSprite(14, canvas, 1500.0, 300.0);
  const std::string first = canvas.Tag;
  EXPECT_EQ(first.substr(first.find(',')), ",inf");
  // This call reads "inf" as mode 0 but still finds the handle before the comma, so the two shapes
  // end in one region.
  DrawRGNSprite(14, canvas, 6000.0, 3000.0);
  EXPECT_EQ(canvas.Tag.substr(canvas.Tag.find(',')), ",0");
  EXPECT_EQ(BadUses(), 0u);
  EXPECT_EQ(LiveRegions(), 1u);
}

// "7x" is read up to the x and written back as 7; modes other than 1 and 2 in this table paint
// nothing.
INSTANTIATE_TEST_SUITE_P(Modes, CanvasModes,
                         ::testing::Values(ModeCase{"RegionOnly", "0,0", "0", Shows::Nothing},
                                           ModeCase{"Picture", "0,1", "1", Shows::Picture},
                                           ModeCase{"PictureAndFill", "0,2", "2", Shows::Fill},
                                           ModeCase{"BlankBeforeTheNumber", "0, 1", "1", Shows::Picture},
                                           ModeCase{"OtherNumberActsAsRegionOnly", "0,7x", "7", Shows::Nothing}),
                         RowName<ModeCase>);

// ---------------------------------------------------------------------------------------------
// Painting

TEST_F(CanvasTest, PictureModeClearsOnlyBeforeTheFirstShapeOfAFrame) {
  TestForm& canvas = NewForm();
  canvas.BackColor = kBlue;
  InitRGNCanvas(canvas, 1, -1, -1);
  const HDC hdc = canvas.hdc();
  // Lies away from the shapes drawn below, so only clearing the whole image can remove it.
  Mark(canvas, 700, 500);
  ASSERT_EQ(win32::ImagePixel(hdc, 700, 500), kRed);

  DrawRGNSprite(14, canvas, 0.0, 0.0);
  DrawRGNSprite(14, canvas, 6000.0, 3000.0);
  EXPECT_EQ(win32::ImagePixel(hdc, 700, 500), Pixel(kBlue)) << "the first shape clears the image";
  EXPECT_TRUE(CellShows(hdc, 14, 0, 0, TubPicture(), Pixel(kBlue)));
  EXPECT_TRUE(CellShows(hdc, 14, 400, 200, TubPicture(), Pixel(kBlue)));
  // Magenta in the image would come from picture pixels outside the outline.
  const auto pixels = ImagePixels(hdc);
  EXPECT_EQ(std::count(pixels.begin(), pixels.end(), kMagenta), 0) << "the picture is cut to the outline";
  // The clip region is gone once a picture is painted.
  Mark(canvas, 700, 500);
  // Had the last outline still clipped the canvas, this mark would have fallen outside it and the
  // pixel would be blue.
  EXPECT_EQ(win32::ImagePixel(hdc, 700, 500), kRed);

  SetRGNWindow(canvas);
  // The hand-over set the handle in Tag to 0, so this counts as the first shape of a new frame: it
  // clears both earlier tubs.
  DrawRGNSprite(14, canvas, 3000.0, 1500.0);
  EXPECT_EQ(win32::ImagePixel(hdc, 700, 500), Pixel(kBlue));
  EXPECT_TRUE(CellShows(hdc, 14, 0, 0, Plain(Pixel(kBlue)), Pixel(kBlue)));
  EXPECT_TRUE(CellShows(hdc, 14, 400, 200, Plain(Pixel(kBlue)), Pixel(kBlue)));
  EXPECT_TRUE(CellShows(hdc, 14, 200, 100, TubPicture(), Pixel(kBlue)));
  EXPECT_EQ(LiveRegions(), 2u);  // the window's and the pending one
  EXPECT_EQ(BadUses(), 0u);
}

TEST_F(CanvasTest, RegionModeNeverPaintsOrClears) {
  TestForm& canvas = NewForm();
  canvas.BackColor = RGB(40, 40, 40);
  InitRGNCanvas(canvas, 0, -1, 480);
  Mark(canvas, 10, 10);    // inside the first person's outline
  Mark(canvas, 700, 20);   // away from every shape
  const auto before = ImagePixels(canvas.hdc());
  for (int i = 0; i < 3; ++i) DrawRGNSprite(0, canvas, 480.0 * i, 0.0);
  SetRGNWindow(canvas);
  // Drawn after the hand-over, where the painting modes would clear the image first.
  DrawRGNSprite(13, canvas, 0.0, 0.0);
  EXPECT_EQ(ImagePixels(canvas.hdc()), before);
}

struct FillCase {
  const char* name;
  // Without a value the form's BackColor is the fill, so in that case the cell looks the same as
  // its surroundings.
  std::optional<COLORREF> colour;
  std::uint32_t inside;
};

class CanvasFill : public CanvasTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(CanvasFill, FillsTheShapeAndFreesItsBrushAndRegion) {
  const FillCase& c = GetParam();
  TestForm& canvas = NewForm();
  canvas.BackColor = kBlue;
  InitRGNCanvas(canvas, 2, -1, -1);
  Mark(canvas, 700, 500);
  DrawRGNSprite(14, canvas, 1500.0, 300.0, c.colour);
  // A second shape of the same frame, which must neither clear nor repaint the first: both cells
  // are checked after it.
  DrawRGNSprite(0, canvas, 6000.0, 3000.0, c.colour);
  EXPECT_EQ(win32::ImagePixel(canvas.hdc(), 700, 500), Pixel(kBlue)) << "the first shape clears the image";
  EXPECT_TRUE(CellShows(canvas.hdc(), 14, 100, 20, Plain(c.inside), Pixel(kBlue)));
  EXPECT_TRUE(CellShows(canvas.hdc(), 0, 400, 200, Plain(c.inside), Pixel(kBlue)));
  // Two fills leave no brush behind, and the regions used for filling are gone as well.
  EXPECT_EQ(LiveBrushes(), 0u);
  EXPECT_EQ(LiveRegions(), 1u);  // only the pending region
  EXPECT_EQ(BadUses(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Colours, CanvasFill,
                         ::testing::Values(FillCase{"GivenColour", RGB(0, 255, 0), 0x00FF00},
                                           FillCase{"BackColorWhenOmitted", std::nullopt, Pixel(kBlue)}),
                         RowName<FillCase>);

// ---------------------------------------------------------------------------------------------
// The pending region and the hand-over

struct MergeCase {
  const char* name;
  std::vector<std::pair<double, double>> at;  // twips
};

class CanvasMerge : public CanvasTest, public ::testing::WithParamInterface<MergeCase> {};

TEST_P(CanvasMerge, TheWindowGetsTheUnionOfTheShapes) {
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, 0, -1, -1);
  Pixels expected;
  // Binds copies, since the drawing call writes the snapped position back and the parameter is
  // const.
  for (auto [x, y] : GetParam().at) {
    expected += ShapePixels(14, static_cast<int>(x) / 15, static_cast<int>(y) / 15);
    DrawRGNSprite(14, canvas, x, y);
  }
  SetRGNWindow(canvas);
  EXPECT_EQ(PixelsOf(Record(canvas).shape), expected);
  // The pixel comparison cannot see how the area is cut up, so two tubs that meet could pass it
  // with a split band.
  EXPECT_TRUE(BandsMerged(Record(canvas).shape));
  EXPECT_EQ(LiveRegions(), 1u);
  EXPECT_EQ(BadUses(), 0u);
}

// The tub's top row spans 19 pixels, so tubs 19 pixels apart touch there.
INSTANTIATE_TEST_SUITE_P(Shapes, CanvasMerge,
                         ::testing::Values(MergeCase{"SamePlace", {{1500, 300}, {1500, 300}}},
                                           MergeCase{"Overlapping", {{1500, 300}, {1650, 330}}},
                                           MergeCase{"Touching", {{1500, 300}, {1785, 300}}},
                                           MergeCase{"Apart", {{1500, 300}, {6000, 3000}, {0, 0}}}),
                         RowName<MergeCase>);

TEST_F(CanvasTest, HandingOverNothingRemovesTheWindowsRegion) {
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, 1, -1, -1);
  DrawRGNSprite(14, canvas, 1500.0, 300.0);
  SetRGNWindow(canvas);
  ASSERT_TRUE(Record(canvas).shape.has_value());
  // Nothing was drawn since the last hand-over, so Tag names region 0 and the window gets none: it
  // becomes a plain rectangle again.
  SetRGNWindow(canvas);
  EXPECT_FALSE(Record(canvas).shape.has_value());
  ASSERT_EQ(Record(canvas).shapes.size(), 2u);
  EXPECT_FALSE(Record(canvas).shapes.back().has_value());
  EXPECT_EQ(win32::WindowRegion(canvas.hwnd()), 0u);
  EXPECT_EQ(canvas.Tag, "0,1");
  EXPECT_EQ(LiveRegions(), 0u);
  EXPECT_EQ(BadUses(), 0u);
}

TEST_F(CanvasTest, ARefusedShapeIsDeletedAndTheWindowKeepsItsRegion) {
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, 1, -1, -1);
  DrawRGNSprite(14, canvas, 1500.0, 300.0);
  SetRGNWindow(canvas);
  // Handle and shape are both kept for comparison, since an equal shape could also come from a new
  // region.
  const HRGN kept = win32::WindowRegion(canvas.hwnd());
  const auto shape = Record(canvas).shape;
  ASSERT_NE(kept, 0u);

  desk_.refuseShapes(true);
  DrawRGNSprite(14, canvas, 6000.0, 3000.0);
  // A window takes ownership only of a region it accepts. After the refusal the pending one still
  // belongs to the canvas code, which has to delete it, or two regions would be alive below.
  SetRGNWindow(canvas);
  EXPECT_EQ(win32::WindowRegion(canvas.hwnd()), kept);
  EXPECT_EQ(Record(canvas).shape, shape);
  EXPECT_EQ(canvas.Tag, "0,1");
  EXPECT_EQ(LiveRegions(), 1u);
  EXPECT_EQ(BadUses(), 0u);
}

TEST_F(CanvasTest, HandOverProcessesPendingEventsWithTheStateAlreadyReset) {
  TestForm& canvas = NewForm();
  InitRGNCanvas(canvas, 1, -1, -1);
  DrawRGNSprite(14, canvas, 1500.0, 300.0);
  std::optional<std::string> seen;
  std::optional<bool> shaped;
  // Runs when SetRGNWindow processes events. The optionals stay empty if it does not, which
  // separates a call that did not run from wrong values.
  desk_.queueCall([&] {
    seen = canvas.Tag;
    shaped = Record(canvas).shape.has_value();
  });
  SetRGNWindow(canvas);
  ASSERT_TRUE(seen.has_value()) << "the queued event did not run inside the hand-over";
  // An event that draws at this point must start a new region; an old handle in Tag would name one
  // that the window already owns.
  EXPECT_EQ(*seen, "0,1");
  EXPECT_TRUE(*shaped);
}

// ---------------------------------------------------------------------------------------------
// CreateRGNShape

struct PlaceCase {
  const char* name;
  int shape;
  double x, y;  // twips
  int dx, dy;   // pixels
};

class CanvasCreateShape : public CanvasTest, public ::testing::WithParamInterface<PlaceCase> {};

TEST_P(CanvasCreateShape, BuildsTheRecordsRegionAtThePixelOffset) {
  const PlaceCase& c = GetParam();
  // Loads the shape table that CreateRGNShape reads; the canvas itself is not used further.
  InitRGNCanvas(NewForm(), 0, -1, -1);
  const HRGN r = mod_RGN_Proc::CreateRGNShape(c.shape, c.x, c.y);
  ASSERT_NE(r, 0u);
  EXPECT_EQ(PixelsOf(win32::RegionRectangles(r)), ShapePixels(c.shape, c.dx, c.dy));
  EXPECT_EQ(LiveRegions(), 1u);
  // The returned region belongs to the caller, so the test frees it and then counts none.
  win32::DeleteObject(r);
  EXPECT_EQ(LiveRegions(), 0u);
  EXPECT_EQ(BadUses(), 0u);
}

// Offsets follow the same rounding as drawing: 59.5 becomes 60, and 60 / 15 = 4; 37.5 becomes 38,
// so 2; -29 / 15 drops to -1.
INSTANTIATE_TEST_SUITE_P(Places, CanvasCreateShape,
                         ::testing::Values(PlaceCase{"CellOrigin", 14, 0, 0, 0, 0},
                                           PlaceCase{"WholePixels", 14, 150, 30, 10, 2},
                                           PlaceCase{"OnlyDown", 13, 0, 480, 0, 32},
                                           PlaceCase{"HalvesToEven", 0, 22.5, 37.5, 1, 2},
                                           PlaceCase{"RoundedBeforeDividing", 14, 29.5, 59.5, 2, 4},
                                           PlaceCase{"NegativeTowardZero", 12, -20, -29, -1, -1}),
                         RowName<PlaceCase>);

// ---------------------------------------------------------------------------------------------
// A shape that cannot be built ends the program

struct FailureCase {
  const char* name;
  // False leaves InitRGNCanvas out, so the table is not loaded and even shape 0 cannot be built.
  bool tableLoaded;
  int shape;
};

class CanvasFailure : public CanvasTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(CanvasFailure, ShowsTheMessageAndEndsTheProgram) {
  const FailureCase& c = GetParam();
  TestForm& canvas = NewForm();
  if (c.tableLoaded)
    InitRGNCanvas(canvas, 1, -1, -1);
  else
    canvas.Tag = "0,0";
  // Compared at the end: a failed shape must not leave a handle or a changed mode in Tag.
  const std::string tag = canvas.Tag;
  // The end of the program arrives here as an exception, so the call leaves through it and the
  // checks below can still run.
  EXPECT_THROW(DrawRGNSprite(c.shape, canvas, 1500.0, 300.0), ProgramEnded);
  EXPECT_TRUE(desk_.ended());
  ASSERT_EQ(desk_.messageBoxes().size(), 1u);
  const auto& box = desk_.messageBoxes()[0];
  EXPECT_EQ(box.text, "It failed in reading of region data.");
  EXPECT_EQ(box.title, "Quillomby");
  EXPECT_EQ(box.buttons, desktop::Buttons::Ok);
  EXPECT_EQ(canvas.Tag, tag) << "the program ended before the drawing call returned";
}

// 15 is the record that loading leaves empty; -1 and 16 lie one step outside 0 to 15.
INSTANTIATE_TEST_SUITE_P(Shapes, CanvasFailure,
                         ::testing::Values(FailureCase{"BeforeAnyCanvas", false, 0},
                                           FailureCase{"Record15", true, 15},
                                           FailureCase{"MinusOne", true, -1},
                                           FailureCase{"Sixteen", true, 16},
                                           FailureCase{"FarOutside", true, 1000}),
                         RowName<FailureCase>);

// ---------------------------------------------------------------------------------------------
// Ownership over many frames, as the game draws them

TEST_F(CanvasTest, ManyFramesLeaveOnlyTheWindowsRegions) {
  TestForm& band = NewForm("Band");
  TestForm& sky = NewForm("Sky");
  TestForm& filled = NewForm("Filled");
  // A strip of 32 pixels in mode 0, beside two full-screen canvases in modes 1 and 2.
  InitRGNCanvas(band, 0, forms::Screen.Width(), PixelToTwipsY(32));
  InitRGNCanvas(sky, 1, -1, -1);
  InitRGNCanvas(filled, 2, -1, -1);
  // 12000 - 26 * 450 = 300, halved to 150 twips or 10 pixels. The figures then stand 32 pixels
  // apart, so the last starts at pixel 810, beyond the window's 800, and the region must still
  // hold it.
  const std::int32_t rowLeft = forms::IntDiv(forms::Screen.Width() - 26.0 * PixelToTwipsX(30), 2);
  for (int frame = 0; frame < 30; ++frame) {
    Pixels people, tubs;
    for (int i = 0; i < 26; ++i) {
      std::int32_t x = i * PixelToTwipsX(32) + rowLeft;
      double y = 0;
      // Cycles through shapes 0 to 13 and gives every place a new one in the next frame; 14 is
      // left to the tubs.
      const int shape = (i + frame) % 14;
      DrawRGNSprite(shape, band, x, y);
      people += ShapePixels(shape, x / 15, 0);

      // Spreads the tubs over -100 to 7899 twips, so some start above the window. The call snaps
      // tubY, -100 to -90, before it is copied and divided below.
      std::int32_t tubX = x, tubY = (i * 737 + frame * 143) % 8000 - 100;
      DrawRGNSprite(14, sky, tubX, tubY);
      std::int32_t fillX = tubX, fillY = tubY;
      DrawRGNSprite(14, filled, fillX, fillY, RGB(200, 0, 0));
      tubs += ShapePixels(14, tubX / 15, tubY / 15);
    }
    SetRGNWindow(band);
    SetRGNWindow(sky);
    SetRGNWindow(filled);
    ASSERT_EQ(PixelsOf(Record(band).shape), people) << "frame " << frame;
    ASSERT_EQ(PixelsOf(Record(sky).shape), tubs) << "frame " << frame;
    ASSERT_EQ(PixelsOf(Record(filled).shape), tubs) << "frame " << frame;
  }
  // One for each window after 30 frames: a region lost per frame would add up here.
  EXPECT_EQ(LiveRegions(), 3u);
  EXPECT_EQ(LiveBrushes(), 0u);
  EXPECT_EQ(BadUses(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Conversions and the usable screen's height

struct ConversionCase {
  const char* name;
  int tx, ty;
  // A function pointer, so one table covers both directions and both axes.
  std::int32_t (*convert)(double);
  double in;
  std::int32_t out;
};

class Conversions : public CanvasTest, public ::testing::WithParamInterface<ConversionCase> {
 protected:
  Conversions() : CanvasTest({800, 600, GetParam().tx, GetParam().ty, 20}) {}
};

TEST_P(Conversions, FollowTheScreensFactorsAndTheWholeNumberRules) {
  EXPECT_EQ(GetParam().convert(GetParam().in), GetParam().out);
}

// To pixels, the input is rounded before the division: 29.5 becomes 30, so 2, and 44.5 becomes 44,
// also 2. To twips, the product is rounded: 2.5 * 15 = 37.5 gives 38, 1.5 * 15 = 22.5 gives 22,
// and 0.375 * 12 = 4.5 gives 4.
INSTANTIATE_TEST_SUITE_P(
    Units, Conversions,
    ::testing::Values(ConversionCase{"ToPixelsRoundsDown", 15, 15, TwipsToPixelX, 29, 1},
                      ConversionCase{"ToPixelsNegativeTowardZero", 15, 15, TwipsToPixelX, -29, -1},
                      ConversionCase{"ToPixelsHalfDownToEven", 15, 15, TwipsToPixelX, 29.5, 2},
                      ConversionCase{"ToPixelsHalfUpToEven", 15, 15, TwipsToPixelX, 44.5, 2},
                      ConversionCase{"ToTwips", 15, 15, PixelToTwipsX, 32, 480},
                      ConversionCase{"ToTwipsHalfUpToEven", 15, 15, PixelToTwipsX, 2.5, 38},
                      ConversionCase{"ToTwipsHalfDownToEven", 15, 15, PixelToTwipsX, 1.5, 22},
                      ConversionCase{"ToTwipsNegativeHalf", 15, 15, PixelToTwipsX, -2.5, -38},
                      ConversionCase{"TwelveToPixels", 12, 12, TwipsToPixelX, 29, 2},
                      ConversionCase{"TwelveToPixelsNegative", 12, 12, TwipsToPixelX, -29, -2},
                      ConversionCase{"TwelveToTwips", 12, 12, PixelToTwipsX, 2.5, 30},
                      ConversionCase{"TwelveToTwipsHalf", 12, 12, PixelToTwipsX, 0.375, 4},
                      ConversionCase{"VerticalToPixels", 15, 12, TwipsToPixelY, 29, 2},
                      ConversionCase{"VerticalToTwips", 15, 12, PixelToTwipsY, 32, 384},
                      ConversionCase{"HorizontalBesideVertical", 15, 12, TwipsToPixelX, 29, 1},
                      ConversionCase{"HorizontalToTwipsBesideVertical", 15, 12, PixelToTwipsX, 32, 480}),
    RowName<ConversionCase>);

struct ScreenCase {
  const char* name;
  // Width, height, twips per pixel across and down, then the caption's height in pixels.
  desktop::Screen screen;
  std::int32_t twips;
};

class UsableHeight : public CanvasTest, public ::testing::WithParamInterface<ScreenCase> {
 protected:
  UsableHeight() : CanvasTest(GetParam().screen) {}
};

TEST_P(UsableHeight, IsTheFullScreenHeightAndOneCaptionInTwips) {
  // A condition on the test desktop rather than on the code under test: the caption has to cancel
  // out, so 700 + 20 gives 720, and 720 * 15 = 10800 twips.
  ASSERT_EQ(win32::GetSystemMetrics(win32::SM_CYFULLSCREEN) + win32::GetSystemMetrics(win32::SM_CYCAPTION),
            GetParam().screen.height);
  EXPECT_EQ(ScreenHeightTwips(), GetParam().twips);
}

// SM_CYFULLSCREEN is the usable height less one caption: 700 and 20 on the first screen.
INSTANTIATE_TEST_SUITE_P(Screens, UsableHeight,
                         ::testing::Values(ScreenCase{"Fifteen", {1024, 720, 15, 15, 20}, 10800},
                                           ScreenCase{"Twelve", {1024, 720, 12, 12, 20}, 8640},
                                           ScreenCase{"VerticalFactor", {1024, 720, 15, 12, 20}, 8640},
                                           ScreenCase{"TallCaption", {1920, 1040, 15, 15, 23}, 15600}),
                         RowName<ScreenCase>);

// ---------------------------------------------------------------------------------------------
// The settings file

class SettingsTest : public CanvasTest {
 protected:
  // The settings file takes its folder and base name from the executable's path, so setting that
  // path keeps the tests' files in a folder of their own. It has to be set before the first read
  // or write.
  SettingsTest() {
    folder_ = qtest::MakeTempFolder("quillomby-canvas");
    desk_.setExecutablePath((folder_ / "quillomby").string());
  }
  ~SettingsTest() override { std::filesystem::remove_all(folder_); }

  std::filesystem::path SettingsFile() const { return folder_ / "quillomby.ini"; }
  // Binary mode keeps \r\n as given. The stream is a temporary, so the file is closed and complete
  // when the statement ends.
  void WriteSettings(const std::string& text) const { std::ofstream(SettingsFile(), std::ios::binary) << text; }

  std::filesystem::path folder_;
};

struct ReadCase {
  const char* name;
  std::optional<std::string> file;  // no value: no settings file
  std::string value;
};

class SettingsRead : public SettingsTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(SettingsRead, ReturnsTheStoredValueCutAndTrimmed) {
  if (GetParam().file) WriteSettings(*GetParam().file);
  EXPECT_EQ(ReadIniString("DATA", "COUNT"), GetParam().value);
}

std::string Digits(std::size_t n) {
  std::string s;
  // A changing digit shows a shifted or wrongly cut value, and a shorter result is a prefix of a
  // longer one: the first 510 characters of Digits(600) are Digits(510).
  for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('0' + i % 10);
  return s;
}

// At most 510 characters come back. The cut comes before the trim: SpacesAtTheCut keeps 505
// letters and 5 spaces, and these trailing spaces are then removed. Spaces inside quotes are
// trimmed at the ends but kept between 3 and 2.
INSTANTIATE_TEST_SUITE_P(
    Files, SettingsRead,
    ::testing::Values(
        ReadCase{"NoFile", std::nullopt, ""},
        ReadCase{"NoSection", "[OTHER]\r\nCOUNT=3\r\n", ""},
        ReadCase{"NoKey", "[DATA]\r\nFALL=1\r\n", ""},
        ReadCase{"Plain", "[DATA]\r\nCOUNT=3\r\n", "3"},
        ReadCase{"ExactlyFits", "[DATA]\r\nCOUNT=" + Digits(510) + "\r\n", Digits(510)},
        ReadCase{"OneTooLong", "[DATA]\r\nCOUNT=" + Digits(511) + "\r\n", Digits(510)},
        ReadCase{"LongValue", "[DATA]\r\nCOUNT=" + Digits(600) + "\r\n", Digits(510)},
        ReadCase{"QuotedSpaces", "[DATA]\r\nCOUNT=\"  3 2  \"\r\n", "3 2"},
        ReadCase{"OnlySpaces", "[DATA]\r\nCOUNT=\"    \"\r\n", ""},
        ReadCase{"SpacesAtTheCut",
                 "[DATA]\r\nCOUNT=" + std::string(505, 'a') + std::string(10, ' ') + std::string(85, 'b') + "\r\n",
                 std::string(505, 'a')}),
    RowName<ReadCase>);

TEST_F(SettingsTest, WrittenValuesReadBack) {
  WriteIniString("DATA", "COUNT", "3");
  WriteIniString("DATA", "FALL", "1");
  // Has to replace the first COUNT and leave FALL as it is.
  WriteIniString("DATA", "COUNT", "0");
  EXPECT_TRUE(std::filesystem::exists(SettingsFile()));
  EXPECT_EQ(ReadIniString("DATA", "COUNT"), "0");
  EXPECT_EQ(ReadIniString("DATA", "FALL"), "1");
  EXPECT_EQ(ReadIniString("DATA", "COLOR"), "");
}

struct PathCase {
  const char* name;
  const char* folder;      // inside the test's folder; made first
  const char* executable;  // in that folder
  const char* settings;    // in that folder
};

class SettingsPath : public SettingsTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(SettingsPath, IsTheExecutablesFolderAndBaseName) {
  const std::filesystem::path folder = folder_ / GetParam().folder;
  std::filesystem::create_directories(folder);
  desk_.setExecutablePath((folder / GetParam().executable).string());
  // In the host's own separators: on Windows a slash and a backslash name the same folder.
  EXPECT_EQ(std::filesystem::path(mod_RGN_Proc::SettingsFilePath()).make_preferred().string(),
            (folder / GetParam().settings).string());
}

// Only the last part of the path loses its extension: the dot in b.d must not turn b.d/x into
// b.ini.
INSTANTIATE_TEST_SUITE_P(Executables, SettingsPath,
                         ::testing::Values(PathCase{"Plain", "", "x", "x.ini"},
                                           PathCase{"Extension", "", "x.exe", "x.ini"},
                                           PathCase{"DotInTheFolder", "b.d", "x", "x.ini"}),
                         RowName<PathCase>);

TEST_F(CanvasTest, SettingsBesideAnExecutableInTheRootHaveOneSeparator) {
  if (access("/", W_OK) != 0) GTEST_SKIP() << "the root folder is not writable here, so the settings go elsewhere";
  // The folder here is "/" itself, so adding a separator regardless would give "//quillomby.ini".
  desk_.setExecutablePath("/quillomby");
  EXPECT_EQ(mod_RGN_Proc::SettingsFilePath(), "/quillomby.ini");
}

// ---------------------------------------------------------------------------------------------
// The top-most band

struct TopMostCase {
  const char* name;
  bool visibleBefore;
  // False shows the window; true leaves its visibility as it was.
  bool flag;
  bool visibleAfter;
};

class TopMost : public CanvasTest, public ::testing::WithParamInterface<TopMostCase> {};

TEST_P(TopMost, RaisesTheWindowAndShowsItOnlyWhenAsked) {
  const TopMostCase& c = GetParam();
  TestForm& other = NewForm("Other");
  TestForm& form = NewForm("Form");
  other.Visible = true;
  form.Visible = c.visibleBefore;
  // Puts the other window on top first, so that raising form has to change the order.
  SetTopMostWindow(other, false);
  const auto raised = Record(form).raiseCount;
  const desktop::Rect geometry = Record(form).geometry;

  SetTopMostWindow(form, c.flag);
  EXPECT_EQ(Record(form).raiseCount, raised + 1);
  ASSERT_FALSE(desk_.stacking().empty());
  EXPECT_EQ(desk_.stacking().back(), form.window());
  EXPECT_EQ(Record(form).visible, c.visibleAfter);
  EXPECT_EQ(form.Visible.get(), c.visibleAfter);
  EXPECT_EQ(Record(form).geometry, geometry) << "neither moved nor sized";
}

INSTANTIATE_TEST_SUITE_P(Flags, TopMost,
                         ::testing::Values(TopMostCase{"FalseShowsAHiddenWindow", false, false, true},
                                           TopMostCase{"TrueLeavesAHiddenWindowHidden", false, true, false},
                                           TopMostCase{"TrueLeavesAVisibleWindowVisible", true, true, true}),
                         RowName<TopMostCase>);

// ---------------------------------------------------------------------------------------------
// UnloadOtherForms

std::vector<std::string> g_queried;

// The number becomes the form's name, 0 for A and 1 for B, and gives each form a type of its own
// for its FormInstance below.
template <int N>
class NamedForm : public forms::Form {
 public:
  NamedForm() : forms::Form(std::string(1, static_cast<char>('A' + N)), forms::FormStyle::Borderless) {}
  // Notes the call and leaves the reference argument alone, so the unloading is not stopped.
  void Form_QueryUnload(int&, int) override { g_queried.push_back(Name); }
};

forms::FormInstance<NamedForm<0>> FormA;
forms::FormInstance<NamedForm<1>> FormB;
forms::FormInstance<NamedForm<2>> FormC;

struct UnloadCase {
  const char* name;
  const char* keep;
  std::vector<std::string> loaded;   // afterwards
  std::vector<std::string> queried;  // whose close handling ran, in order
};

class UnloadOthers : public CanvasTest, public ::testing::WithParamInterface<UnloadCase> {};

TEST_P(UnloadOthers, UnloadsEveryOtherFormInLoadingOrder) {
  // A global outlives the test, so names from the row before have to go.
  g_queried.clear();
  FormA.load();
  FormB.load();
  FormC.load();
  UnloadOtherForms(GetParam().keep);
  std::vector<std::string> loaded;
  // The runtime's own list tells what is left, by name; the sum further down asks the three
  // instances the same question.
  for (const forms::Form* f : runtime_->forms()) loaded.push_back(f->Name);
  EXPECT_EQ(loaded, GetParam().loaded);
  EXPECT_EQ(g_queried, GetParam().queried);
  EXPECT_EQ(FormA.loaded() + FormB.loaded() + FormC.loaded(), static_cast<int>(GetParam().loaded.size()));
}

// "b" matches no form, so all three are unloaded and none is kept.
INSTANTIATE_TEST_SUITE_P(Names, UnloadOthers,
                         ::testing::Values(UnloadCase{"KeepsTheMiddleOne", "B", {"B"}, {"A", "C"}},
                                           UnloadCase{"KeepsTheFirstOne", "A", {"A"}, {"B", "C"}},
                                           UnloadCase{"NameIsCaseSensitive", "b", {}, {"A", "B", "C"}}),
                         RowName<UnloadCase>);

}  // namespace
