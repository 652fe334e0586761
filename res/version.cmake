# The version block: the one place of these values. The top-level project, the
# C++ resources (generated version_data.h), the Windows .rc and the package names
# all read them from here.
set(KELM_FILE_VERSION 1.0.0.1)
set(KELM_PRODUCT_VERSION 1.0.0.1)
# Korean (0x0412), code page 949 (0x03B5).
set(KELM_VERSION_LANGUAGE 0x0412)
set(KELM_VERSION_CODEPAGE 949)
set(KELM_VERSION_STRING_TABLE 041203b5)

set(KELM_COMPANY_NAME "Kelm_Test 개발팀")
set(KELM_FILE_DESCRIPTION "PCIe-Kelm App(2014-03-21)")
set(KELM_INTERNAL_NAME "Kelm_Test.exe")
set(KELM_LEGAL_COPYRIGHT "Copyright (C) 2014 Kelm_Test 개발팀. All rights reserved.")
set(KELM_ORIGINAL_FILENAME "Kelm_Test.exe")
set(KELM_PRODUCT_NAME "Kelm_Test")
