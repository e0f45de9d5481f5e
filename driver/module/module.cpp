// The loadable module is the driver library linked whole; the version script
// keeps the factory its only exported symbol.
