# "Histórico do candidato": the dialog, its entry and Ctrl+H on the screen, against a real server.
qrv_add_test(test_historico SOURCES ${CMAKE_CURRENT_LIST_DIR}/test_historico.cpp
  ${CMAKE_CURRENT_LIST_DIR}/test_screen_fixture.h LIBS PKG_QRV00300 qrvtestsupport qrvguitest)
