# The layers of the Windows build. The user's mail program composes and sends through Simple
# MAPI, so the Linux mail system (GMime, libcurl, libidn2, libldap, the transports, the
# store and the address book) is not part of it; the platform layers take their Windows
# files from the windows/ subfolders.

quelvor_layer(quelvor_core DIRS core LINKS Qt6::Core)
quelvor_layer(quelvor_codepage
              FILES platform/codepage/CodePage.h platform/codepage/windows/CodePage.cpp
                    platform/codepage/TextDecoding.h platform/codepage/TextDecoding.cpp
              LINKS quelvor_core)
quelvor_layer(quelvor_system
              FILES platform/system/InputFile.h platform/system/windows/InputFile.cpp
                    platform/system/Process.h platform/system/windows/Memory.cpp
                    platform/system/windows/WindowsReason.h
                    platform/system/windows/WindowsReason.cpp
                    platform/system/windows/ModulePath.h
                    platform/system/windows/ModulePath.cpp
                    platform/system/Arguments.h platform/system/windows/Arguments.cpp
                    platform/system/windows/ProcessEnd.h
                    platform/system/windows/ProcessEnd.cpp
                    platform/system/SystemClock.h platform/system/SystemClock.cpp
                    platform/system/StopSignals.h platform/system/windows/StopSignals.cpp
                    platform/system/TextFile.h platform/system/TextFile.cpp
              LINKS quelvor_codepage)
target_link_libraries(quelvor_system PRIVATE shell32)
quelvor_layer(quelvor_profile DIRS platform/profile LINKS quelvor_system)
quelvor_layer(quelvor_ui_api INTERFACE DIRS platform/ui LINKS quelvor_core)
quelvor_layer(quelvor_mapi_api INTERFACE DIRS platform/mapi FILES platform/mapi/Controls.h
              LINKS quelvor_core)
quelvor_layer(quelvor_mapi DIRS platform/mapi/windows LINKS quelvor_mapi_api quelvor_profile)
quelvor_layer(quelvor_ui_qt
              FILES platform/ui/qt/DesktopSeams.h platform/ui/qt/DesktopSeams.cpp
                    platform/ui/qt/InputBlocker.h platform/ui/qt/InputBlocker.cpp
                    platform/ui/qt/ProcessStart.h platform/ui/qt/ProcessStart.cpp
                    platform/ui/qt/QtListBox.h platform/ui/qt/QtListBox.cpp
                    platform/ui/qt/TableGrid.h platform/ui/qt/TableGrid.cpp
                    platform/ui/qt/BlockedCloseWatcher.h platform/ui/qt/BlockedCloseWatcher.cpp
                    platform/ui/qt/ScreenFit.h platform/ui/qt/ScreenFit.cpp
              LINKS quelvor_ui_api quelvor_system Qt6::Widgets)

quelvor_layer(quelvor_util DIRS util LINKS quelvor_ui_api quelvor_codepage)
quelvor_layer(quelvor_settings DIRS settings LINKS quelvor_util quelvor_profile)
target_compile_definitions(quelvor_settings PUBLIC
    QUELVOR_VERSION_MAJOR=${PROJECT_VERSION_MAJOR}
    QUELVOR_VERSION_MINOR=${PROJECT_VERSION_MINOR}
    QUELVOR_VERSION_REVISION=${PROJECT_VERSION_TWEAK})
quelvor_layer(quelvor_mail DIRS mail
              LINKS quelvor_settings quelvor_mapi_api quelvor_ui_api quelvor_system)

quelvor_layer(quelvor_app DIRS app
              EXCLUDE app/main.cpp app/QueueRun.h app/QueueRun.cpp
              LINKS quelvor_mail quelvor_mapi quelvor_ui_qt)
target_sources(quelvor_app PRIVATE app/quelvor.qrc)

foreach(layer quelvor_util quelvor_settings quelvor_mail)
    target_compile_definitions(${layer} PRIVATE QT_NO_CAST_FROM_ASCII)
endforeach()

# A window program: started from the Task Scheduler it opens no console.
add_executable(quelvor WIN32 app/main.cpp)
target_link_libraries(quelvor PRIVATE quelvor_app)
set_target_properties(quelvor PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR})

enable_testing()
if(QUELVOR_TESTS)
    add_subdirectory(tests/windows)
endif()
