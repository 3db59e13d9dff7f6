# Listening to a line another master drives: the listener's splitter against the gap rule alone,
# over a recorded 10-minute conversation.
add_executable(listen_bench ${CMAKE_CURRENT_LIST_DIR}/listen_bench.cpp)
target_link_libraries(listen_bench PRIVATE tarvolin_benchsupport tarvolin_monitor tarvolin_simcore)
set_target_properties(listen_bench PROPERTIES AUTOMOC OFF)
