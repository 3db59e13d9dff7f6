# Register grid benchmark: build time of both Data 1 grid sizes and the cost of one poll step,
# for the model alone and under a table view on the offscreen platform.
add_executable(grid_bench ${CMAKE_CURRENT_LIST_DIR}/grid_bench.cpp)
target_link_libraries(grid_bench PRIVATE tarvolin_regmap Qt6::Widgets)
