# The command frame and reply tests: pure encoding, no device.
tavrin_add_test(acl_frame_tests
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/acl_frame_test.cpp
  LIBS tavrin_device
  LABELS device)
