# USB identities of the supported tablets. The defaults are the vendor ID set aside for open
# projects (0x1209) with product IDs from its test range, so a default build belongs to no maker.
# A build for real tablets sets these on the cmake command line.
set(MENDRIX_VENDOR_ID  "0x1209" CACHE STRING "V: USB vendor ID of the supported tablets")
set(MENDRIX_PRODUCT_ID_1 "0x0001" CACHE STRING "P1: product ID of tablet model 1 (image index 0)")
set(MENDRIX_PRODUCT_ID_2 "0x0002" CACHE STRING "P2: product ID of tablet model 2 (image index 2)")
set(MENDRIX_PRODUCT_ID_3 "0x0003" CACHE STRING "P3: product ID of tablet model 3 (image index 3)")
set(MENDRIX_PRODUCT_ID_4 "0x0004" CACHE STRING "P4: product ID of tablet model 4 (image index 4)")
set(MENDRIX_PRODUCT_ID_5 "0x0005" CACHE STRING "P5: product ID of tablet model 5 (image index 5)")
set(MENDRIX_PRODUCT_ID_6 "0x0006" CACHE STRING "P6: product ID of tablet model 6 (image index 6)")
set(MENDRIX_BOOT_PRODUCT_ID "0x0007" CACHE STRING "B: product ID of every tablet in boot-loader mode")

set(MENDRIX_DEVICE_ID_DEFINITIONS
    MENDRIX_VENDOR_ID=${MENDRIX_VENDOR_ID}
    MENDRIX_PRODUCT_ID_1=${MENDRIX_PRODUCT_ID_1}
    MENDRIX_PRODUCT_ID_2=${MENDRIX_PRODUCT_ID_2}
    MENDRIX_PRODUCT_ID_3=${MENDRIX_PRODUCT_ID_3}
    MENDRIX_PRODUCT_ID_4=${MENDRIX_PRODUCT_ID_4}
    MENDRIX_PRODUCT_ID_5=${MENDRIX_PRODUCT_ID_5}
    MENDRIX_PRODUCT_ID_6=${MENDRIX_PRODUCT_ID_6}
    MENDRIX_BOOT_PRODUCT_ID=${MENDRIX_BOOT_PRODUCT_ID})
