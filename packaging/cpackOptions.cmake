# Read by cpack as it runs. Without dpkg-shlibdeps CPack would make a Debian
# package that names none of the library packages the program needs.
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(ASSOCPRIM_SHLIBDEPS dpkg-shlibdeps)
  if(NOT ASSOCPRIM_SHLIBDEPS)
    message(FATAL_ERROR "cpack -G DEB needs dpkg-shlibdeps to find the packages of the libraries "
      "the program links (Debian: apt-get install dpkg-dev)")
  endif()
endif()
