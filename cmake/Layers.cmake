# One library per layer of the program.
#
# No target has the source tree as its include path. Each layer's headers are linked into a
# folder of its own under build/include/<target>/, keeping their paths
# ("platform/mapi/Controls.h"), and only that folder is handed on to whoever links the
# layer. A file can therefore include a header only from its own layer or from a layer it
# links: an include that runs upward, or sideways into a layer not linked, does not compile.
#
#   quelvor_layer(<target> [INTERFACE] DIRS <folder>... [FILES <file>...]
#                 [EXCLUDE <file>...] [LINKS <target>...] [USES <target>...])
#
# DIRS takes the .cpp and .h files of each folder (not of its subfolders); FILES limits the
# layer to the files listed; EXCLUDE leaves files out. INTERFACE makes a header-only layer.
# LINKS are what the layer's headers expose and so hand on to whoever links the layer; USES
# are what only its sources see (linked, but their headers stay out of the users' reach).
function(quelvor_layer name)
    cmake_parse_arguments(L "INTERFACE" "" "DIRS;FILES;EXCLUDE;LINKS;USES" ${ARGN})
    set(sources)
    if(L_FILES)
        foreach(f ${L_FILES})
            list(APPEND sources ${CMAKE_SOURCE_DIR}/${f})
        endforeach()
    else()
        foreach(d ${L_DIRS})
            file(GLOB found CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${d}/*.cpp
                 ${CMAKE_SOURCE_DIR}/${d}/*.h)
            list(APPEND sources ${found})
        endforeach()
    endif()
    foreach(f ${L_EXCLUDE})
        list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${f})
    endforeach()

    set(stage ${CMAKE_BINARY_DIR}/include/${name})
    file(REMOVE_RECURSE ${stage})
    foreach(f ${sources})
        if(f MATCHES "\\.h$")
            file(RELATIVE_PATH rel ${CMAKE_SOURCE_DIR} ${f})
            get_filename_component(dir ${stage}/${rel} DIRECTORY)
            file(MAKE_DIRECTORY ${dir})
            file(CREATE_LINK ${f} ${stage}/${rel} SYMBOLIC)
        endif()
    endforeach()

    if(L_INTERFACE)
        if(L_USES)
            message(FATAL_ERROR "${name}: a header-only layer has no sources to USE anything")
        endif()
        add_library(${name} INTERFACE ${sources})
        target_include_directories(${name} INTERFACE ${stage})
        target_link_libraries(${name} INTERFACE ${L_LINKS})
    else()
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${stage})
        target_link_libraries(${name} PUBLIC ${L_LINKS} PRIVATE ${L_USES})
    endif()
endfunction()

# The fence: the layers named may not include the headers of the libraries named, by any
# path the compiler searches. Linking alone cannot hold that line: Qt Core's include path
# is Qt's base folder, which holds QtWidgets/ too, and the headers of libcurl and libidn2 sit
# in the compiler's own search path. So each fenced layer searches, before anything else, a
# folder that stands in for every header of those libraries with one that stops the build
# and says why.
#
#   quelvor_fence(LAYERS <target>... FORBID <WIDGETS|CURL|GMIME|IDN2>...)
function(quelvor_fence)
    cmake_parse_arguments(F "" "" "LAYERS;FORBID" ${ARGN})
    set(WIDGETS_what "Qt Widgets")
    set(WIDGETS_why "the window's parts are reached through the interfaces of platform/ui")
    set(CURL_what "libcurl")
    set(CURL_why "the transports are reached through the mail system's controls")
    set(GMIME_what "GMime")
    set(GMIME_why "messages are composed behind the mail system's controls")
    set(IDN2_what "libidn2")
    set(IDN2_why "addresses are checked behind the mail system's controls")

    # Each library's headers, as an include names them, relative to a folder of the path.
    get_target_property(qt_dirs Qt6::Widgets INTERFACE_INCLUDE_DIRECTORIES)
    set(WIDGETS_base)
    foreach(d ${qt_dirs})
        if(d MATCHES "/QtWidgets$")
            get_filename_component(WIDGETS_base ${d} DIRECTORY)
        endif()
    endforeach()
    set(WIDGETS_glob QtWidgets/*)
    find_path(CURL_base curl/curl.h HINTS ${CURL_INCLUDE_DIRS})
    set(CURL_glob curl/*)
    find_path(GMIME_base gmime/gmime.h HINTS ${GMIME_INCLUDE_DIRS})
    set(GMIME_glob gmime/*)
    find_path(IDN2_base idn2.h HINTS ${IDN2_INCLUDE_DIRS})
    set(IDN2_glob idn2.h)

    string(MD5 key "${F_FORBID}")
    set(fence ${CMAKE_BINARY_DIR}/fence/${key})
    foreach(lib ${F_FORBID})
        if(NOT DEFINED ${lib}_what)
            message(FATAL_ERROR "quelvor_fence: no library ${lib}")
        endif()
        if(NOT ${lib}_base)
            message(FATAL_ERROR "quelvor_fence: the headers of ${${lib}_what} are not found")
        endif()
        file(GLOB_RECURSE headers RELATIVE ${${lib}_base} ${${lib}_base}/${${lib}_glob})
        if(NOT headers)
            message(FATAL_ERROR "quelvor_fence: no headers of ${${lib}_what} in ${${lib}_base}")
        endif()
        foreach(h ${headers})
            file(CONFIGURE OUTPUT ${fence}/${h}
                 CONTENT "#error \"${${lib}_what} is out of this layer's reach: ${${lib}_why}\"\n")
        endforeach()
    endforeach()
    foreach(layer ${F_LAYERS})
        target_include_directories(${layer} BEFORE PRIVATE ${fence})
    endforeach()
endfunction()
