#pragma once
// Resource identifiers of the input dialog, shared by the resource script and
// the code (plain defines: the resource compiler reads this file too).

#define IDD_INPUT_DIALOG 100 // the one-line text input dialog template
#define IDC_INPUT_TEXT 101   // its edit control
