# The traffic monitor: its cost to a poll's round trip, per frame kept, its memory when full,
# and writing a full capture as pcap.
add_executable(monitor_bench ${CMAKE_CURRENT_LIST_DIR}/monitor_bench.cpp)
target_link_libraries(monitor_bench PRIVATE tarvolin_benchsupport tarvolin_monitor)
set_target_properties(monitor_bench PROPERTIES AUTOMOC OFF)
