// Resource numbers shared by the resources, the panel and the application.
#pragma once

// Dialogs
#define IDD_ABOUTBOX 100
#define IDD_KELM_TEST_FORM 101
#define IDD_ACCEPTANCE 102

// Strings
#define IDP_OLE_INIT_FAILED 100

// Menu, accelerators, tool bar, icon and document template string
#define IDR_MAINFRAME 128
#define IDR_KelmTestTYPE 129

// The View menu's rate chart: its command and its window's title
#define ID_VIEW_RATE_CHART 32771
#define IDS_RATE_CHART_TITLE 32772

// The File menu's run log
#define ID_FILE_RUN_LOG 32773

// Messages: why the start failed, and what Send Manual sent
#define IDP_TRANSFER_BUFFER_FAILED 32774
#define IDS_MANUAL_LENGTH_CAPPED 32775

// The File menu's acceptance test and its dialog
#define ID_FILE_ACCEPTANCE 32776

// Panel controls
#define IDC_INIT_BOARD 1000
#define IDC_SEND_DATA 1001
#define IDC_DATA_TYPE 1002
#define IDC_TRANSFER_LEN 1003
#define IDC_CHECK_COMPLETION 1004
#define IDC_SEND_MANUAL 1005
#define IDC_MANUAL_LEN 1006
#define IDC_MANUAL_TYPE 1007
#define IDC_LOGIC_CLOSE 1008
#define IDC_ENDLESS 1009
#define IDC_GEN_DATA 1010
#define IDC_TRANSFER_STOP 1011
#define IDC_SELECT_FILE 1012
#define IDC_RUN 1013
#define IDC_FILE_PATH 1014
#define IDC_SENT_BYTES 1015
#define IDC_FILE_LEN 1016
#define IDC_STOP 1017
#define IDC_SPARE_EDIT 1018
#define IDC_CAPTURE_BYTES 1019
#define IDC_GET_BUF_DATA 1020
#define IDC_DPRAM_FULL 1021
#define IDC_16BIT 1022
#define IDC_READBACK_SEND 1023
#define IDC_SPLIT_FEEDBACK 1025
#define IDC_OUTPUT_SOURCE 1026
#define IDC_SET_SOURCE 1027
#define IDC_SET_DMA_SIZE 1028
#define IDC_DMA_SIZE 1029
#define IDC_GET_DMA_SIZE 1030
#define IDC_DMA_SIZE_READ 1031

// The acceptance test's dialog (102)
#define IDC_ACCEPT_PLAN 1100
#define IDC_ACCEPT_BROWSE 1101
#define IDC_ACCEPT_SERIAL 1102
#define IDC_ACCEPT_OPERATOR 1103
#define IDC_ACCEPT_STAGE 1104
#define IDC_ACCEPT_START 1105
#define IDC_ACCEPT_STOP 1106
#define IDC_ACCEPT_STEPS 1107
#define IDC_ACCEPT_VERDICT 1108
#define IDC_ACCEPT_REPORT 1109
#define IDC_ACCEPT_RECORDS 1110
#define IDC_ACCEPT_STATUS 1111
