// The shared library libpavrel-platform.so is made of the area libraries; this file only gives the
// target a translation unit of its own.
