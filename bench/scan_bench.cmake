# Scanning a line: a full sweep of a silent line against the line's own time, and finding the
# station among 24 settings with the simulator answering garbage at the wrong ones.
add_executable(scan_bench ${CMAKE_CURRENT_LIST_DIR}/scan_bench.cpp)
target_link_libraries(scan_bench PRIVATE tarvolin_benchsupport tarvolin_scan tarvolin_simcore util)
set_target_properties(scan_bench PROPERTIES AUTOMOC OFF)
