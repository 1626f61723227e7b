# Empties ROOT and makes a home with a .config folder in it for each of NAMES (":"-separated).
file(REMOVE_RECURSE ${ROOT})
string(REPLACE ":" ";" names "${NAMES}")
foreach(name IN LISTS names)
  file(MAKE_DIRECTORY ${ROOT}/${name}/.config)
endforeach()
