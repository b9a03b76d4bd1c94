# lf_mrpc_stubs(<out-var> TABLE <table> SCHEMAS <schema.proto>...)
# Runs protoc-gen-mrpc on each schema (absolute paths below one of the schema
# roots) and returns the generated .mrpc.cc files in <out-var>; the headers
# lie beside them in the build tree, included as "<path below root>.mrpc.h".
function(lf_mrpc_stubs out_var)
  cmake_parse_arguments(S "" "TABLE" "SCHEMAS" ${ARGN})
  set(sources "")
  foreach(schema ${S_SCHEMAS})
    set(rel "")
    foreach(root ${LF_PROTO_ROOTS})
      file(RELATIVE_PATH candidate ${root} ${schema})
      if(NOT candidate MATCHES "^\\.\\.")
        set(rel ${candidate})
        break()
      endif()
    endforeach()
    if(NOT rel)
      message(FATAL_ERROR "${schema} lies below no schema root")
    endif()
    string(REGEX REPLACE "\\.proto$" "" stem ${rel})
    set(outputs ${LF_GEN_DIR}/${stem}.mrpc.h ${LF_GEN_DIR}/${stem}.mrpc.cc)
    add_custom_command(
      OUTPUT ${outputs}
      COMMAND protobuf::protoc ${LF_PROTO_IMPORT_ARGS}
              --plugin=protoc-gen-mrpc=$<TARGET_FILE:protoc-gen-mrpc>
              --mrpc_out=${LF_GEN_DIR} --mrpc_opt=table=${S_TABLE} ${rel}
      DEPENDS ${schema} ${S_TABLE} protoc-gen-mrpc protobuf::protoc
      WORKING_DIRECTORY ${CMAKE_SOURCE_DIR}
      COMMENT "Generating stubs of ${rel}"
      VERBATIM)
    list(APPEND sources ${LF_GEN_DIR}/${stem}.mrpc.cc)
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

# Schemas among <files> that declare a service (read at configure time; an
# edit of any of them reconfigures).
function(lf_schemas_with_service out_var)
  set(found "")
  foreach(f ${ARGN})
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${f})
    file(STRINGS ${f} services REGEX "^[ \t]*service[ \t]")
    if(services)
      list(APPEND found ${f})
    endif()
  endforeach()
  set(${out_var} ${found} PARENT_SCOPE)
endfunction()
