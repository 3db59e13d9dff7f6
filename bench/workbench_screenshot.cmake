# Not a benchmark: the picture of the Devices window in the user guide (docs/workbench.png,
# shown in docs/guide/workbench.md), the simulator's measuring module polled by its shipped map,
# made against the simulator in the same process by scripts/screenshot.sh.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(workbench_screenshot ${CMAKE_CURRENT_LIST_DIR}/workbench_screenshot.cpp)
target_link_libraries(workbench_screenshot PRIVATE tarvolin_app tarvolin_simcore Qt6::Test)
target_compile_definitions(workbench_screenshot PRIVATE
    TARVOLIN_MODULE_MAP="${CMAKE_SOURCE_DIR}/workbench/maps/measuring-module.csv")
