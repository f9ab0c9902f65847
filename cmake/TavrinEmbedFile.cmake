# Writes OUTPUT, a C++ source that defines the bytes of INPUT as
#   extern const unsigned char NAME[]; extern const unsigned int NAME_size;
# so that a file made at build time (a compiled translation) becomes part of the program
# without a resource compiler.
foreach(var INPUT OUTPUT NAME)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "${var} is not set")
  endif()
endforeach()
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" digits)
math(EXPR size "${digits} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT} "// Made from ${INPUT} at build time.\n"
     "extern const unsigned char ${NAME}[];\nextern const unsigned int ${NAME}_size;\n"
     "const unsigned char ${NAME}[] = {\n${bytes}0x00};\n"
     "const unsigned int ${NAME}_size = ${size};\n")
