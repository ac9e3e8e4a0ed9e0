/*
 * Runs a modal dialog from a resource template, filling in its help text before it is shown.
 */
#include "app/win32/AboutDlg.h"

#include "app/AppInfo.h"
#include "app/ControlIds.h"
#include "app/win32/ResourceIds.h"
#include "app/win32/WideText.h"

// The template's id must match the one SetDlgItemTextW uses, or the text would miss its control.
static_assert(RC_IDC_HELPTEXT == IDC_HELPTEXT);

void AboutDlg::Run(HINSTANCE instance, HWND owner) {
    (void)DialogBoxParamW(instance, MAKEINTRESOURCEW(IDD_ABOUTBOX), owner, DialogProc, 0);
}

INT_PTR CALLBACK AboutDlg::DialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
        case WM_INITDIALOG:
            SetDlgItemTextW(window, IDC_HELPTEXT, Widen(kHelpText).c_str());
            return TRUE;
        case WM_COMMAND:
            // Enter arrives as IDOK, Escape and the close box as IDCANCEL.
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                // Only marks the dialog as ended; DialogBoxParamW returns to Run after this
                // procedure does.
                EndDialog(window, LOWORD(wParam));
                return TRUE;
            }
            return FALSE;
        default:
            return FALSE;
    }
}
