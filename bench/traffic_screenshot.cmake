# Not a benchmark: the picture of the Traffic tab and the status bar in the user guide
# (docs/traffic.png, shown in docs/guide/traffic.md), made against the simulator in the same
# process by scripts/screenshot.sh.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(traffic_screenshot ${CMAKE_CURRENT_LIST_DIR}/traffic_screenshot.cpp)
target_link_libraries(traffic_screenshot PRIVATE tarvolin_app tarvolin_simcore Qt6::Test)
