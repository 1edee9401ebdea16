# Builds the MSI with wixl in the folder that holds its files (cmake -P, from CMakeLists.txt),
# telling it the installed size: the files' sizes, in KB rounded up, for the "Apps" entry.
# -D WIXL, OUT, FILES (the installed files, a list), VERSION, PRODUCT_CODE, UPGRADE_CODE, LICENCE
set(bytes 0)
foreach(f IN LISTS FILES)
  file(SIZE "${f}" size)
  math(EXPR bytes "${bytes} + ${size}")
endforeach()
math(EXPR kb "(${bytes} + 1023) / 1024")
execute_process(
  COMMAND "${WIXL}" --arch x64 -o "${OUT}"
          -D Version=${VERSION} -D ProductCode=${PRODUCT_CODE} -D UpgradeCode=${UPGRADE_CODE}
          -D ExeFile=kestrova.exe -D LicenceFile=${LICENCE} -D LicenceName=${LICENCE}
          -D ReadmeFile=README.txt -D IconFile=kestrova-desktop.ico -D InstalledKB=${kb}
          kestrova.wxs
  RESULT_VARIABLE result)
if(NOT result EQUAL 0)
  file(REMOVE "${OUT}")
  message(FATAL_ERROR "wixl failed (${result})")
endif()
