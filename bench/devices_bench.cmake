# The register workbench: a device of 500 rows of mixed types planned, polled between the
# station's ticks and shown, against the simulator's measuring module in the same process over
# its pseudo-terminal at 115200 baud and over TCP.
add_executable(devices_bench ${CMAKE_CURRENT_LIST_DIR}/devices_bench.cpp
                             ${CMAKE_CURRENT_LIST_DIR}/event_timing.cpp)
target_link_libraries(devices_bench PRIVATE tarvolin_benchsupport tarvolin_app tarvolin_simcore)
