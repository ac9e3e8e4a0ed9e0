#pragma once
// Resource ids of the program, shared by Mendrix.rc and the dialog code. Plain macros, because
// the resource compiler reads this file too. The control ids repeat app/ControlIds.h, which the
// dialog code checks at compile time.

#define IDD_PINDREL_DIALOG 102
#define IDD_ABOUTBOX 131
#define IDR_MAINFRAME 128

#define RC_IDC_PROGRESS 1000
#define RC_IDC_STATUS 1007
#define RC_IDC_ONEKEYUPDATE 1010
#define RC_IDC_VERSION 1011
#define RC_IDC_HELPBUTTON 1012
#define RC_IDC_HELPTEXT 1007
