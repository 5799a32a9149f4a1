# One library per layer of the program.
#
# No target has the source tree as its include path. Each layer's headers are linked into a
# folder of its own under build/include/<target>/, keeping their paths
# ("platform/mapi/Controls.h"), and only that folder is handed on to whoever links the
# layer. A file can therefore include a header only from its own layer or from a layer it
# links: an include that runs upward, or sideways into a layer not linked, does not compile.
#
#   quelvor_layer(<target> [INTERFACE] DIRS <folder>... [FILES <file>...]
#                 [EXCLUDE <file>...] [LINKS <target>...])
#
# DIRS takes the .cpp and .h files of each folder (not of its subfolders); FILES limits the
# layer to the files listed; EXCLUDE leaves files out. INTERFACE makes a header-only layer.
function(quelvor_layer name)
    cmake_parse_arguments(L "INTERFACE" "" "DIRS;FILES;EXCLUDE;LINKS" ${ARGN})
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
        add_library(${name} INTERFACE ${sources})
        target_include_directories(${name} INTERFACE ${stage})
        target_link_libraries(${name} INTERFACE ${L_LINKS})
    else()
        add_library(${name} STATIC ${sources})
        target_include_directories(${name} PUBLIC ${stage})
        target_link_libraries(${name} PUBLIC ${L_LINKS})
    endif()
endfunction()
