# Reading a fleet of simulated stations with tarvolin-cli against a libmodbus flood of the same
# requests, and how the command line's memory and descriptors grow with stations and jobs.
add_executable(fleet_bench ${CMAKE_CURRENT_LIST_DIR}/fleet_bench.cpp)
target_link_libraries(fleet_bench PRIVATE tarvolin_benchsupport tarvolin_station tarvolin_simcore
                                          Threads::Threads)
set_target_properties(fleet_bench PROPERTIES AUTOMOC OFF)
# From a program's start to its first request on the wire: tarvolin-cli against mbpoll.
add_executable(cold_start_bench ${CMAKE_CURRENT_LIST_DIR}/cold_start_bench.cpp)
target_link_libraries(cold_start_bench PRIVATE tarvolin_benchsupport Threads::Threads)
set_target_properties(cold_start_bench PROPERTIES AUTOMOC OFF)
