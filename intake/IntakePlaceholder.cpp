// The listener and the TCP record link join this library.
