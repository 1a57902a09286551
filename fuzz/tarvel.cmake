# Outside input of the renderer: WebSocket handshakes, command lines and log filters.
kx_add_fuzzer(fuzz_tarvel_handshake SOURCES tarvel_handshake_fuzz.cpp LIBS tarvel_pose_net)
kx_add_fuzzer(fuzz_tarvel_args SOURCES tarvel_args_fuzz.cpp LIBS tarvel_cli tarvel_ar_server_logger)
