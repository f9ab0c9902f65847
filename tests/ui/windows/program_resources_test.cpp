// The resources of the built tavrin.exe, read back through the Win32 resource calls: icon
// 128 in every size and colour depth, the version, and the manifest.

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace {

std::wstring ProgramPath() {
  std::vector<wchar_t> own(MAX_PATH);
  const DWORD length = GetModuleFileNameW(nullptr, own.data(), static_cast<DWORD>(own.size()));
  std::wstring path(own.data(), length);
  path.erase(path.find_last_of(L"\\/") + 1);
  return path + TAVRIN_WINDOW_FROM_TEST;
}

class ProgramResources : public ::testing::Test {
 protected:
  void SetUp() override {
    // Loaded as data, the program runs no code and its imports aren't resolved; the handle serves
    // for resource calls.
    program_ = LoadLibraryExW(ProgramPath().c_str(), nullptr,
                              LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    ASSERT_NE(program_, nullptr) << GetLastError();
  }
  void TearDown() override {
    // TearDown also runs after the assertion in SetUp has failed, when there is no handle to free.
    if (program_ != nullptr) FreeLibrary(program_);
  }

  // Returns a copy of the raw bytes, zeros included, which stays valid after the module is freed.
  // A missing resource gives an empty string, so callers check for that.
  std::string Resource(LPCWSTR name, LPCWSTR type) const {
    HRSRC found = FindResourceW(program_, name, type);
    if (found == nullptr) return {};
    HGLOBAL loaded = LoadResource(program_, found);
    const auto* bytes = static_cast<const char*>(LockResource(loaded));
    return bytes == nullptr ? std::string() : std::string(bytes, SizeofResource(program_, found));
  }

  HMODULE program_ = nullptr;
};

#pragma pack(push, 2)
// With packing 2 an entry takes 14 bytes, as in the resource. Default alignment would pad it to
// 16, and each entry after the first would be read from the wrong offset.
struct GroupIconEntry {
  BYTE Width;
  BYTE Height;
  BYTE ColourCount;
  BYTE Reserved;
  WORD Planes;
  WORD BitCount;
  DWORD BytesInResource;
  WORD Id;
};
#pragma pack(pop)

TEST_F(ProgramResources, Icon128HoldsEverySizeInEveryColourDepth) {
  const std::string group = Resource(MAKEINTRESOURCEW(128), MAKEINTRESOURCEW(14));  // RT_GROUP_ICON
  // The header is three WORDs, the last of them the number of entries. For the 13 images expected
  // below the group has 6 + 13 * 14 = 188 bytes.
  ASSERT_GE(group.size(), 6u);
  const auto count = *reinterpret_cast<const WORD*>(group.data() + 4);
  ASSERT_EQ(group.size(), 6u + count * sizeof(GroupIconEntry));
  std::set<std::tuple<int, int>> images;  // (pixels, bits per pixel)
  for (WORD i = 0; i < count; ++i) {
    GroupIconEntry entry{};
    std::memcpy(&entry, group.data() + 6 + i * sizeof(GroupIconEntry), sizeof entry);
    // A BYTE can't hold 256, so that size is stored as 0.
    const int pixels = entry.Width == 0 ? 256 : entry.Width;
    EXPECT_EQ(entry.Height == 0 ? 256 : entry.Height, pixels);
    images.emplace(pixels, entry.BitCount);
    // Each image is there as an icon of its own.
    EXPECT_FALSE(Resource(MAKEINTRESOURCEW(entry.Id), MAKEINTRESOURCEW(3)).empty());  // RT_ICON
  }
  const std::set<std::tuple<int, int>> expected{{16, 4},  {16, 8},  {16, 32}, {24, 4},  {24, 8},
                                                {24, 32}, {32, 4},  {32, 8},  {32, 32}, {48, 4},
                                                {48, 8},  {48, 32}, {256, 32}};
  EXPECT_EQ(images, expected);
  // The set drops duplicates, so an image listed twice would pass the comparison above; the entry
  // count reveals it.
  EXPECT_EQ(count, expected.size());
}

TEST_F(ProgramResources, VersionIsTheProjectVersion) {
  const std::string info = Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(16));  // RT_VERSION
  ASSERT_FALSE(info.empty());
  // VerQueryValueW returns pointers into this buffer, so it must outlive the reads through fixed
  // and text.
  std::vector<char> copy(info.begin(), info.end());
  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT size = 0;
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\", reinterpret_cast<void**>(&fixed), &size));
  ASSERT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  // Each DWORD packs two 16-bit parts: version 1.2.3 has 0x00010002 in the MS field and 3 in the
  // high word of the LS field.
  EXPECT_EQ(HIWORD(fixed->dwFileVersionMS), TAVRIN_VERSION_MAJOR);
  EXPECT_EQ(LOWORD(fixed->dwFileVersionMS), TAVRIN_VERSION_MINOR);
  EXPECT_EQ(HIWORD(fixed->dwFileVersionLS), TAVRIN_VERSION_PATCH);
  EXPECT_EQ(fixed->dwProductVersionMS, fixed->dwFileVersionMS);
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_APP));

  wchar_t* text = nullptr;
  // The strings are filed under language and code page: 0409 is US English, 04b0 is 1200, Unicode.
  ASSERT_TRUE(VerQueryValueW(copy.data(), L"\\StringFileInfo\\040904b0\\ProductVersion",
                             reinterpret_cast<void**>(&text), &size));
  EXPECT_EQ(std::wstring(text), TAVRIN_VERSION_TEXT);
}

TEST_F(ProgramResources, ManifestAsksForNoElevationAndDeclaresDpiAwareness) {
  // The searches below compare single bytes, so they rely on the manifest being stored in an 8-bit
  // encoding such as UTF-8.
  const std::string manifest = Resource(MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));  // RT_MANIFEST
  EXPECT_NE(manifest.find("level=\"asInvoker\""), std::string::npos) << manifest;
  EXPECT_NE(manifest.find("PerMonitorV2"), std::string::npos) << manifest;
}

}  // namespace
