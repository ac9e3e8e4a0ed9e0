#pragma once
// AboutDlg: the help window, three numbered lines of instructions under a heading. Modal;
// Enter and Escape close it (unlike the main window, it has no key filter).

#include <QDialog>

class QLabel;

class AboutDlg final : public QDialog {
    Q_OBJECT

public:
    explicit AboutDlg(QWidget* parent = nullptr);

    QLabel* Heading() const { return m_heading; }
    QLabel* HelpText() const { return m_helpText; }  // the control IDC_HELPTEXT

protected:
    void keyPressEvent(QKeyEvent* e) override;

private:
    QLabel* m_heading;
    QLabel* m_helpText;
};
