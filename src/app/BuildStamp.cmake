# Writes the build's date ("yyyy/mm/dd") and time ("hh:nn:ss") into OUT,
# touching it only when they changed. SOURCE_DATE_EPOCH, when set, fixes them.
string(TIMESTAMP _date "%Y/%m/%d")
string(TIMESTAMP _time "%H:%M:%S")
set(_text "const char AmbletBuildDate[] = \"${_date}\";\nconst char AmbletBuildTime[] = \"${_time}\";\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" _old)
else()
  set(_old "")
endif()
if(NOT _old STREQUAL _text)
  file(WRITE "${OUT}" "${_text}")
endif()
