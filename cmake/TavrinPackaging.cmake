# Install rules and the Debian package are added with the window.
