# One library holds every schema of the system, compiled once: a schema linked
# twice aborts at start-up. protoc runs with the schema roots as import paths,
# so each file registers under its path below its root ("Parameter/Value.proto",
# "API/Message/ObjectMessages.proto", "proto/mrpc.proto", "ProductMessages.proto").
set(LF_PROTO_ROOTS
  ${CMAKE_SOURCE_DIR}/core
  ${CMAKE_SOURCE_DIR}/library/mrpc
  ${CMAKE_SOURCE_DIR}/Products/Orlune/MainLib)
set(LF_GEN_DIR ${CMAKE_BINARY_DIR}/gen)
file(MAKE_DIRECTORY ${LF_GEN_DIR})

set(LF_PROTO_FILES "")
set(LF_PROTO_RELS "")
set(LF_PROTO_IMPORT_ARGS "")
foreach(root ${LF_PROTO_ROOTS})
  if(EXISTS ${root})
    list(APPEND LF_PROTO_IMPORT_ARGS -I${root})
  endif()
  file(GLOB_RECURSE found CONFIGURE_DEPENDS ${root}/*.proto)
  foreach(f ${found})
    # A root nested inside another (none today) would list a file twice.
    file(RELATIVE_PATH rel ${root} ${f})
    if(rel MATCHES "^\\.\\.")
      continue()
    endif()
    list(FIND LF_PROTO_FILES ${f} seen)
    if(seen EQUAL -1)
      list(APPEND LF_PROTO_FILES ${f})
      list(APPEND LF_PROTO_RELS ${rel})
    endif()
  endforeach()
endforeach()
# core/ is itself a root, and Products/ and library/ lie outside it, so each file has one root.

set(LF_PROTO_SRCS "")
set(LF_PROTO_HDRS "")
foreach(rel ${LF_PROTO_RELS})
  string(REGEX REPLACE "\\.proto$" "" stem ${rel})
  list(APPEND LF_PROTO_SRCS ${LF_GEN_DIR}/${stem}.pb.cc)
  list(APPEND LF_PROTO_HDRS ${LF_GEN_DIR}/${stem}.pb.h)
endforeach()

if(LF_PROTO_FILES)
  add_custom_command(
    OUTPUT ${LF_PROTO_SRCS} ${LF_PROTO_HDRS}
    COMMAND protobuf::protoc ${LF_PROTO_IMPORT_ARGS} --cpp_out=${LF_GEN_DIR} ${LF_PROTO_RELS}
    DEPENDS ${LF_PROTO_FILES} protobuf::protoc
    WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
    COMMENT "Generating protobuf code"
    VERBATIM)
endif()

if(NOT LF_PROTO_SRCS)
  set(LF_PROTO_SRCS ${CMAKE_SOURCE_DIR}/cmake/empty.cc)
endif()
# Shared, so that every schema registers with the descriptor pool even when no
# symbol of its unit is referenced (a static archive would drop such units).
add_library(lf_proto SHARED ${LF_PROTO_SRCS})
target_include_directories(lf_proto SYSTEM PUBLIC ${LF_GEN_DIR})
target_link_libraries(lf_proto PUBLIC protobuf::libprotobuf)
# Generated code is not ours to warn about.
target_compile_options(lf_proto PRIVATE -w)
