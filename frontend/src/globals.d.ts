// Filled in at build time from the program's own settings (vite.config.ts).
declare const __DEFAULT_RELAY_ORIGIN__: string;
