# tx_module(name folder): an object library of every source under folder.
# platform/main.cpp is the executable's entry and stays out of the library.
set(TX_MODULE_OBJECTS "")
function(tx_module name folder)
    file(GLOB_RECURSE srcs CONFIGURE_DEPENDS
         ${PROJECT_SOURCE_DIR}/${folder}/*.cpp ${PROJECT_SOURCE_DIR}/${folder}/*.c)
    list(FILTER srcs EXCLUDE REGEX "/platform/main\\.cpp$")
    # Sources brought in from a dependency (for example xtrans) live under
    # a third_party/ folder and are compiled by their own rules.
    list(FILTER srcs EXCLUDE REGEX "/third_party/")
    if(NOT srcs)
        return()
    endif()
    add_library(tx_${name} OBJECT ${srcs})
    target_compile_options(tx_${name} PRIVATE
                           $<$<COMPILE_LANGUAGE:CXX>:${TX_WARNINGS}>)
    target_link_libraries(tx_${name} PUBLIC PkgConfig::TXDEPS)
    add_dependencies(tx_${name} tx_wire_layouts)
    set(TX_MODULE_OBJECTS ${TX_MODULE_OBJECTS} $<TARGET_OBJECTS:tx_${name}> PARENT_SCOPE)
endfunction()
