// One QApplication for the whole test binary, made before the first test and destroyed
// after the last, with the toolkit's fonts set up and the compiled-in images registered, as
// the program has them.
#include <chrono>
#include <memory>

#include <gtest/gtest.h>
#include <QApplication>

#include "resources/Resources.hpp"
#include "ui/toolkit/Application.hpp"
#include "ui/toolkit/ImageDownload.hpp"

namespace {

class QtEnvironment : public testing::Environment {
  public:
    void SetUp() override {
        app_ = std::make_unique<QApplication>(argc_, argv_);
        lumo::tk::initializeToolkit();
        lumo::initResources();
    }
    // As the program does before it exits: a picture still being fetched or decoded on its
    // thread must not meet the application's teardown.
    void TearDown() override {
        lumo::tk::ImageDownload::finishAll(std::chrono::seconds(10));
        app_.reset();
    }

  private:
    int argc_ = 1;
    char name_[16] = "ui-test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> app_;
};

[[maybe_unused]] testing::Environment* const environment =
    testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace
