// Identifiers of the program's resources and of the controls of its one dialog template.
#pragma once

#define IDD_QUENLO_DIALOG 102
#define IDR_MAINFRAME 128
#define IDR_PRELOADER_ARCHIVE 131
#define IDC_PAGE_BROWSER 1000
#define IDC_PRELOADER_BROWSER 1001
#define IDC_BUTTON2 1002
#define IDC_REPORT_BROWSER_A 1003
#define IDC_REPORT_BROWSER_B 1004
