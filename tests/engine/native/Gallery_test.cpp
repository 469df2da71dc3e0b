// The gallery: copies of saved photos under fresh names.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/native/Native.h"
#include "support/Runtime.h"
#include "support/TempDir.h"

using namespace engine;

namespace {

using GalleryTest = test::HeadlessTest;

TEST_F(GalleryTest, GallerySavesCopiesUnderFreshNames) {
  const test::TempDir dir("gallery");
  const auto src = dir / "saved.jpg";
  std::ofstream(src) << "jpeg bytes";
  EXPECT_TRUE(rt->native().saveToGallery(src));
  // Saving the same source again must add a second entry under another path, not replace the
  // first.
  EXPECT_TRUE(rt->native().saveToGallery(src));
  // A missing source returns false and adds no entry, so the size below stays 2.
  EXPECT_FALSE(rt->native().saveToGallery(src.parent_path() / "missing.jpg"));
  ASSERT_EQ(rt->native().gallery().size(), 2u);
  EXPECT_NE(rt->native().gallery()[0], rt->native().gallery()[1]);
  // Reads the second copy, to show that the renamed file has the full contents.
  std::ifstream in(rt->native().gallery()[1]);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "jpeg bytes");
}

}  // namespace
