# The program asks for its faces by the names of the platform it was first
# made for. Debian's free faces with the same metrics stand in for them,
# copied under those names into "assets/fonts", where the program looks when
# the user's fonts folder has no such file. The copies are not versioned.
set(RVL_FONT_SOURCE_DIR /usr/share/fonts/truetype CACHE PATH "Folder of the installed TrueType faces")
set(RVL_FONT_SUBSTITUTES
  "liberation/LiberationSans-Regular.ttf=ARIAL.ttf"
  "liberation/LiberationSansNarrow-Bold.ttf=ARIALNB.ttf"
  "dejavu/DejaVuSans.ttf=SEGOEUI.ttf"
  "dejavu/DejaVuSans.ttf=segoeui.ttf"
  "dejavu/DejaVuSans-Bold.ttf=SEGUISB.ttf")
set(RVL_FONTS_DIR ${CMAKE_SOURCE_DIR}/assets/fonts)
file(MAKE_DIRECTORY ${RVL_FONTS_DIR})
foreach(pair IN LISTS RVL_FONT_SUBSTITUTES)
  string(REPLACE "=" ";" parts ${pair})
  list(GET parts 0 from)
  list(GET parts 1 to)
  if(EXISTS ${RVL_FONT_SOURCE_DIR}/${from})
    file(COPY_FILE ${RVL_FONT_SOURCE_DIR}/${from} ${RVL_FONTS_DIR}/${to} ONLY_IF_DIFFERENT)
  else()
    message(WARNING "font ${RVL_FONT_SOURCE_DIR}/${from} is missing (scripts/install-deps.sh installs it); "
                    "text asking for ${to} falls back to ARIAL")
  endif()
endforeach()
