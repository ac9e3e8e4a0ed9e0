#pragma once
// What the tests of the Qt windows share: a folder with a good configuration, and a hand that
// answers the message boxes a window opens.

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QTimer>
#include <cstdio>
#include <string>
#include <vector>

#include "imagelib/Tolvane.h"

// A folder holding configRepairer.ini for row 1 of the device table (or nothing).
class ConfigFolder {
public:
    explicit ConfigFolder(bool withFile) {
        char pattern[] = "/tmp/mendrix-window-XXXXXX";
        m_dir = mkdtemp(pattern);
        m_path = m_dir + "/configRepairer.ini";
        if (!withFile) return;
        SupportDeviceInfo rows[6] = {};
        (void)Kro_GetSupportDeviceList(rows);
        const SupportDeviceInfo& r = rows[0];
        std::FILE* f = std::fopen(m_path.c_str(), "wb");
        std::fprintf(f, "[Products]\r\n1=%d,%d,%d,%d,%d,%d\r\n", r.vendorId, r.productId,
                     r.interfaceNumber, r.bootVendorId, r.bootProductId, r.bootInterfaceNumber);
        std::fclose(f);
    }
    ~ConfigFolder() {
        std::remove(m_path.c_str());
        rmdir(m_dir.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_dir;
    std::string m_path;
};

// Answers the message boxes the window opens, in order, and writes down their texts.
class BoxAnswerer {
public:
    explicit BoxAnswerer(std::vector<QMessageBox::StandardButton> answers)
        : m_answers(std::move(answers)) {
        QObject::connect(&m_poll, &QTimer::timeout, [this] { AnswerOpenBox(); });
        m_poll.start(10);
    }
    const std::vector<std::string>& Texts() const { return m_texts; }
    const std::vector<std::string>& Details() const { return m_details; }

private:
    void AnswerOpenBox() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || m_answers.empty()) return;
        m_texts.push_back(box->text().toStdString());
        m_details.push_back(box->informativeText().toStdString());
        QAbstractButton* button = box->button(m_answers.front());
        m_answers.erase(m_answers.begin());
        if (button != nullptr) button->click();
    }

    std::vector<QMessageBox::StandardButton> m_answers;
    std::vector<std::string> m_texts;
    std::vector<std::string> m_details;
    QTimer m_poll;
};
