// The resources of quillomby.exe, read as Windows reads them: the icon Explorer shows must be the
// application icon byte for byte, and the manifest must ask for the common controls 6 and say
// that the program is DPI aware. Run under Wine with the paths of the .exe and of the .ico.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

namespace {

// The .exe and the .ico, as the build names them (Unix paths, seen by Wine on its Z: drive).
std::string WindowsPath(const char* unixPath) { return std::string("Z:") + unixPath; }

class ExeResources : public ::testing::Test {
 protected:
  void SetUp() override {
    module_ = LoadLibraryExA(WindowsPath(QB_EXE).c_str(), nullptr,
                             LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(module_, nullptr) << "cannot open " << QB_EXE << " as a resource file: " << GetLastError();
  }
  void TearDown() override {
    if (module_) FreeLibrary(module_);
  }

  // The bytes of one resource; empty when it is missing.
  std::string_view Resource(LPCSTR type, LPCSTR name) const {
    HRSRC found = FindResourceA(module_, name, type);
    if (!found) return {};
    HGLOBAL loaded = LoadResource(module_, found);
    return {static_cast<const char*>(LockResource(loaded)), SizeofResource(module_, found)};
  }

  HMODULE module_ = nullptr;
};

#pragma pack(push, 1)
struct IconDirEntry {  // in the .ico file
  std::uint8_t width, height, colours, reserved;
  std::uint16_t planes, bits;
  std::uint32_t bytes, offset;
};
struct GroupIconEntry {  // in the RT_GROUP_ICON resource: the same, with a resource id for the offset
  std::uint8_t width, height, colours, reserved;
  std::uint16_t planes, bits;
  std::uint32_t bytes;
  std::uint16_t id;
};
#pragma pack(pop)

TEST_F(ExeResources, FirstIconIsTheApplicationIcon) {
  std::ifstream in(WindowsPath(QB_ICO), std::ios::binary);
  const std::string ico{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  ASSERT_GE(ico.size(), 6u) << QB_ICO;
  std::uint16_t count = 0;
  std::memcpy(&count, ico.data() + 4, 2);

  const std::string_view group = Resource(RT_GROUP_ICON, MAKEINTRESOURCEA(1));
  ASSERT_EQ(group.size(), 6 + count * sizeof(GroupIconEntry)) << "the icon group 1 has one entry per image";
  EXPECT_EQ(group.substr(0, 6), std::string_view(ico).substr(0, 6)) << "the same header: an icon of that many images";
  for (std::uint16_t i = 0; i < count; ++i) {
    IconDirEntry file{};
    GroupIconEntry resource{};
    std::memcpy(&file, ico.data() + 6 + i * sizeof file, sizeof file);
    std::memcpy(&resource, group.data() + 6 + i * sizeof resource, sizeof resource);
    SCOPED_TRACE("image " + std::to_string(i));
    EXPECT_EQ(std::memcmp(&file, &resource, offsetof(IconDirEntry, offset)), 0) << "the same size and colours";
    const std::string_view image = Resource(RT_ICON, MAKEINTRESOURCEA(resource.id));
    EXPECT_TRUE(image == std::string_view(ico).substr(file.offset, file.bytes)) << "the image, byte for byte";
  }
}

TEST_F(ExeResources, ManifestAsksForCommonControlsSixAndDpiAwareness) {
  const std::string_view manifest = Resource(RT_MANIFEST, MAKEINTRESOURCEA(1));
  ASSERT_FALSE(manifest.empty()) << "no manifest: Windows would use the common controls 5 and stretch the windows";
  for (const char* part : {"name=\"Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\"",
                           "publicKeyToken=\"6595b64144ccf1df\"", ">true</dpiAware>", ">system</dpiAwareness>",
                           "level=\"asInvoker\""}) {
    EXPECT_NE(manifest.find(part), std::string_view::npos) << part;
  }
}

}  // namespace
