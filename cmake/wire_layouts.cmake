# The wire layouts of the core protocol and of the extensions xcb-proto describes, generated
# from Debian's xcb-proto XML by tools/wire_layouts.py into <build>/generated/wire/<name>.h
# (included as "wire/xproto.h"), with the protocol's constants the code names in
# <build>/generated/wire/<name>_constants.h ("wire/xproto_constants.h"). They are written when
# the build folder is configured, so any target (and a syntax-only check) finds them, and again
# by the build when the generator or an XML file changes. Targets that compile code including them depend on tx_wire_layouts.
get_filename_component(TX_WIRE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
set(TX_XCB_PROTO_DIR /usr/share/xcb CACHE PATH "Folder of the xcb-proto XML descriptions")
if(EXISTS /usr/bin/python3)
    set(TX_WIRE_PYTHON /usr/bin/python3)
else()
    find_program(TX_WIRE_PYTHON python3 REQUIRED)
endif()
set(TX_WIRE_DIR ${CMAKE_BINARY_DIR}/generated)
set(TX_WIRE_GENERATOR ${TX_WIRE_ROOT}/tools/wire_layouts.py)
file(MAKE_DIRECTORY ${TX_WIRE_DIR}/wire)

set(TX_WIRE_HEADERS "")
# tx_wire_header(name xml imports... [WITH_COMMENTED]): "wire/<name>.h" from xml, written now
# and on change; WITH_COMMENTED also reads the descriptions xml keeps in comments.
function(tx_wire_header protocol xml)
    set(header ${TX_WIRE_DIR}/wire/${protocol}.h)
    set(constants ${TX_WIRE_DIR}/wire/${protocol}_constants.h)
    set(imports ${ARGN})
    set(options "")
    if("WITH_COMMENTED" IN_LIST imports)
        list(REMOVE_ITEM imports WITH_COMMENTED)
        set(options --with-commented)
    endif()
    set(options ${options} --constants ${constants})
    execute_process(COMMAND ${TX_WIRE_PYTHON} ${TX_WIRE_GENERATOR} ${options} ${xml} ${header}
                            ${imports}
                    RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "tools/wire_layouts.py failed on ${xml}")
    endif()
    add_custom_command(OUTPUT ${header} ${constants}
                       COMMAND ${TX_WIRE_PYTHON} ${TX_WIRE_GENERATOR} ${options} ${xml} ${header}
                               ${imports}
                       DEPENDS ${TX_WIRE_GENERATOR} ${xml} ${imports}
                       COMMENT "Wire layouts of ${protocol}" VERBATIM)
    set(TX_WIRE_HEADERS ${TX_WIRE_HEADERS} ${header} ${constants} PARENT_SCOPE)
endfunction()

foreach(protocol IN ITEMS xproto shape sync xtest xc_misc bigreq record dbe xkb)
    set(xml ${TX_XCB_PROTO_DIR}/${protocol}.xml)
    if(NOT EXISTS ${xml})
        message(FATAL_ERROR "${xml} missing: install xcb-proto (tools/install-deps.sh)")
    endif()
    set(imports "")
    if(NOT protocol STREQUAL "xproto")
        set(imports ${TX_XCB_PROTO_DIR}/xproto.xml)
    endif()
    if(protocol STREQUAL "xkb")
        # xkb.xml keeps its geometry requests, sections and doodads in comments.
        list(APPEND imports WITH_COMMENTED)
    endif()
    tx_wire_header(${protocol} ${xml} ${imports})
endforeach()
# The extensions xcb-proto does not describe have descriptions of our own in the same format,
# written from their protocol documents: protocol/xml/<name>.xml -> "wire/<name>.h".
file(GLOB TX_OWN_WIRE_XML CONFIGURE_DEPENDS ${TX_WIRE_ROOT}/protocol/xml/*.xml)
foreach(xml IN LISTS TX_OWN_WIRE_XML)
    get_filename_component(protocol ${xml} NAME_WE)
    tx_wire_header(${protocol} ${xml} ${TX_XCB_PROTO_DIR}/xproto.xml)
endforeach()
add_custom_target(tx_wire_layouts DEPENDS ${TX_WIRE_HEADERS})
include_directories(${TX_WIRE_DIR})
