#include "app/qt/AboutDlg.h"

#include <QKeyEvent>
#include <QLabel>

#include "app/AppInfo.h"
#include "app/ControlIds.h"

namespace {

// The window's layout in pixels, from its 279 x 164 dialog units at 8 points.
constexpr int kWidth = 419;
constexpr int kHeight = 266;
constexpr QRect kHeadingRect{12, 15, 152, 13};
constexpr QRect kTextRect{11, 45, 398, 169};

// Qt breaks lines at LF; a CR before it would show as a stray character on some platforms.
QString DisplayText(const char* text) {
    return QString::fromLatin1(text).remove(QLatin1Char('\r'));
}

}  // namespace

AboutDlg::AboutDlg(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint),
      m_heading(new QLabel(QString::fromLatin1(kHelpHeading), this)),
      m_helpText(new QLabel(this)) {
    setWindowTitle(QStringLiteral("Help"));
    setFixedSize(kWidth, kHeight);
    m_heading->setGeometry(kHeadingRect);
    m_heading->adjustSize();
    m_helpText->setObjectName(QStringLiteral("IDC_HELPTEXT"));
    m_helpText->setFrameStyle(QFrame::Box | QFrame::Plain);
    m_helpText->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_helpText->setWordWrap(true);
    m_helpText->setTextFormat(Qt::PlainText);
    m_helpText->setGeometry(kTextRect);
    m_helpText->setText(DisplayText(kHelpText));
}

void AboutDlg::keyPressEvent(QKeyEvent* e) {
    // Enter ends the help window as Escape does: it has no button to press.
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    QDialog::keyPressEvent(e);
}
