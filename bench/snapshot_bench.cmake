# Read all and the snapshot files: Read all of the extended map against the station simulator in
# the same process (TCP, and a pty for reference), writing, reading and comparing a snapshot of
# it, and what feeding the plot costs a tick.
find_package(Qt6 REQUIRED COMPONENTS Test)
add_executable(snapshot_bench ${CMAKE_CURRENT_LIST_DIR}/snapshot_bench.cpp)
target_link_libraries(snapshot_bench PRIVATE tarvolin_benchsupport tarvolin_app tarvolin_simcore
                                             Qt6::Charts Qt6::Test util)
