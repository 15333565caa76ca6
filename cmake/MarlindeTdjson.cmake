# libtdjson as npm's prebuilt-tdlib installs it for this platform. A program run from the build
# tree finds it through a link placed beside its executable, which the adapter searches anyway:
# the program itself never holds the source tree's path, so an installed copy cannot fall back
# on a checkout that happens to be there.
if(APPLE)
    set(MARLINDE_TDJSON_NAME libtdjson.dylib)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "arm64|aarch64")
        set(marlinde_tdjson_platform darwin-arm64)
    else()
        set(marlinde_tdjson_platform darwin-x64)
    endif()
elseif(WIN32)
    set(MARLINDE_TDJSON_NAME tdjson.dll)
    set(marlinde_tdjson_platform win32-x64)
else()
    set(MARLINDE_TDJSON_NAME libtdjson.so)
    if(CMAKE_SYSTEM_PROCESSOR MATCHES "arm64|aarch64")
        set(marlinde_tdjson_platform linux-arm64-glibc)
    else()
        set(marlinde_tdjson_platform linux-x64-glibc)
    endif()
endif()
set(MARLINDE_TDJSON_FILE
    "${PROJECT_SOURCE_DIR}/node_modules/@prebuilt-tdlib/${marlinde_tdjson_platform}/${MARLINDE_TDJSON_NAME}")

# Links libtdjson into `folder`; without the npm set-up the program says at login what is missing.
function(marlinde_link_tdjson folder)
    if(EXISTS "${MARLINDE_TDJSON_FILE}" AND NOT EXISTS "${folder}/${MARLINDE_TDJSON_NAME}")
        file(MAKE_DIRECTORY "${folder}")
        file(CREATE_LINK "${MARLINDE_TDJSON_FILE}" "${folder}/${MARLINDE_TDJSON_NAME}" SYMBOLIC COPY_ON_ERROR)
    endif()
endfunction()
