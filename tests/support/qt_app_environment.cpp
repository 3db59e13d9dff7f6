// One QApplication for the whole test program, created before the first test, and a state
// folder of its own: the windows the tests make keep their session logs there, never in the
// home folder of whoever runs the tests.
#include <QApplication>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>

namespace {

class QtApplicationEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        stateHome_ = std::make_unique<QTemporaryDir>();
        ASSERT_TRUE(stateHome_->isValid());
        qputenv("XDG_STATE_HOME", QFile::encodeName(stateHome_->path()));
        app_ = new QApplication(argc_, argv_);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
        stateHome_.reset();
    }

private:
    int argc_ = 1;
    char name_[16] = "app_window_test";
    char* argv_[2] = {name_, nullptr};
    QApplication* app_ = nullptr;
    std::unique_ptr<QTemporaryDir> stateHome_;
};

[[maybe_unused]] ::testing::Environment* const environment =
    ::testing::AddGlobalTestEnvironment(new QtApplicationEnvironment);

} // namespace
