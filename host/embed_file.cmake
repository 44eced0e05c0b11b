# cmake -DINPUT=file -DOUTPUT=file.cpp -DNAME=kName -P embed_file.cmake
# Writes a C++ source that holds INPUT's bytes as `const unsigned char NAME[]` and its size
# as `const unsigned long NAMESize`.
file(READ ${INPUT} hex HEX)
string(LENGTH "${hex}" length)
math(EXPR size "${length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE ${OUTPUT}.new
     "// Made from ${INPUT} at build time.\n"
     "extern const unsigned char ${NAME}[] = {\n${bytes}\n};\n"
     "extern const unsigned long ${NAME}Size = ${size};\n")
file(RENAME ${OUTPUT}.new ${OUTPUT})
