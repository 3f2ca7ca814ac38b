#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <cstdlib>
#include <memory>
#include <string>

namespace testsupport {

// One application for a whole test binary, on Qt's offscreen platform unless the environment
// names another: made before the first test and destroyed after the last (never during static
// destruction, when parts of Qt are gone already). Register it once per binary:
//   ::testing::AddGlobalTestEnvironment(new testsupport::QtAppEnvironment("my_tests"));
class QtAppEnvironment : public ::testing::Environment {
public:
    explicit QtAppEnvironment(std::string name) : m_name(std::move(name)) {}
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        m_argv[0] = m_name.data();
        m_app = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_app.reset(); }

private:
    std::string m_name;
    int m_argc = 1;
    char* m_argv[2] = {nullptr, nullptr};
    std::unique_ptr<QApplication> m_app;
};

}  // namespace testsupport
