# Not a benchmark: the picture of a comparison in the user guide (docs/compare.png, shown in
# docs/guide/snapshots.md), made against the simulator in the same process by
# scripts/screenshot.sh on an X server.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(compare_screenshot ${CMAKE_CURRENT_LIST_DIR}/compare_screenshot.cpp)
target_link_libraries(compare_screenshot PRIVATE tarvolin_app tarvolin_simcore Qt6::Test util)
