// The photo library picker and the camera over the pictures folder.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/native/Native.h"
#include "support/Runtime.h"

using namespace engine;

namespace {

using PhotoPickerTest = test::HeadlessTest;

TEST_F(PhotoPickerTest, PickerOffersThePicturesFolderAndCancelReportsNothing) {
  const auto pic = rt->storage().dirs().pictures / "beach.jpg";
  // Written before the picker opens, so that there is a file to offer. Its contents need not be a
  // valid image.
  std::ofstream(pic) << "not really a jpeg";
  std::vector<std::string> got;
  LifeToken life;
  auto record = [&](std::optional<std::filesystem::path> p) {
    // Cancelling still calls the handler, with an empty optional that becomes "none" here.
    got.push_back(p ? p->filename().string() : "none");
  };
  rt->native().pickPhoto(record, life.watch());
  tapOn("photoPicker.file");
  // The camera uses the same picker objects, as the shared button names show.
  rt->native().takePhoto(record, life.watch());
  tapOn("photoPicker.cancel");
  EXPECT_EQ(got, (std::vector<std::string>{"beach.jpg", "none"}));
}

}  // namespace
