#pragma once
// One QApplication for a GoogleTest program of Qt tests, on the offscreen platform unless the
// caller chose another, made before the first test and destroyed after the last.

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

class CQtTestEnvironment final : public testing::Environment {
public:
    void SetUp() override {
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
        m_application = std::make_unique<QApplication>(m_argc, m_argv);
    }
    void TearDown() override { m_application.reset(); }

private:
    int m_argc = 1;
    char m_name[16] = "mendrix-qt-test";
    char* m_argv[2] = {m_name, nullptr};
    std::unique_ptr<QApplication> m_application;
};
