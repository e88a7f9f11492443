// Filled in at build time from the program's own settings (vite.config.ts).
declare const __DEFAULT_RELAY_ORIGIN__: string;
declare const __QR_IMAGE_HOST__: string;
declare const __QQ_GROUP_NUMBER__: string;
declare const __QQ_PERSONAL_NUMBER__: string;
declare const __WECHAT_ID__: string;
